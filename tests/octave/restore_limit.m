## restore_limit (value): puts back the modules' memory cap, TOLVANIK_MEMORY_LIMIT,
## as it was before a test (value as getenv gave it; empty: unset).
function restore_limit (value)
  if (isempty (value))
    unsetenv ("TOLVANIK_MEMORY_LIMIT");
  else
    setenv ("TOLVANIK_MEMORY_LIMIT", value);
  endif
endfunction
