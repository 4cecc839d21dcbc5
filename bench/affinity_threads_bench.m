## Prints tolvanik_affinity's time in the host on 1, 2, 4, 8 and all threads:
## its first call on an image of each size and class in a fresh process (the
## cold call, whose arrays are all fresh memory), and the median of REPEATS
## calls after it; every 2nd pixel, radius 5, the image's values in [0, 1]
## (or 0 to 255 for uint8, with sigmaInt scaled). Run each form alone:
##   octave-cli --eval "addpath ('build/oct', 'bench'); affinity_threads_bench ()"
##   octave-cli --eval "addpath ('build/mex', 'bench'); affinity_threads_bench ()"
function affinity_threads_bench (sizes = [1024 4096], repeats = 5)
  all = nproc ();
  counts = unique ([1 2 4 8 all](([1 2 4 8 all]) <= all));
  which_module = which ("tolvanik_affinity");
  printf ("# %s, %d cores; milliseconds\n", which_module, all);
  printf ("%5s %6s %7s | %9s %9s %7s\n", "size", "class", "threads", "cold", "repeated", "1T/nT");
  tolvanik_affinity (rand (8), 2, 5, 0, 3, 0.1);   # the module loaded
  for n = sizes
    rand ("seed", 1);
    I = rand (n);
    for kind = {"double", "uint8"}
      if (strcmp (kind{1}, "uint8"))
        image = uint8 (255 * I);
        sigmaInt = 25;
      else
        image = I;
        sigmaInt = 0.1;
      endif
      one = NaN;
      for threads = counts
        ## Each count's first call, on arrays fresh to this process's memory.
        t0 = tic ();
        W = tolvanik_affinity (image, 2, 5, 0, 3, sigmaInt, "threads", threads);
        cold = toc (t0);
        clear W;
        times = zeros (repeats, 1);
        for k = 1:repeats
          t0 = tic ();
          W = tolvanik_affinity (image, 2, 5, 0, 3, sigmaInt, "threads", threads);
          times(k) = toc (t0);
          clear W;
        endfor
        repeated = median (times);
        if (threads == 1)
          one = repeated;
        endif
        printf ("%5d %6s %7d | %9.1f %9.1f %7.2f\n", n, kind{1}, threads, 1e3 * cold, 1e3 * repeated, one / repeated);
        fflush (stdout);
      endfor
    endfor
  endfor
endfunction
