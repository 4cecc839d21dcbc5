## Weights and segmentation, as the demo makes them, for every image of the
## folder IN (its files named .png, .jpg, .jpeg, .tif, .tiff or .bmp in any
## case, DSC0001.PNG too, but for hidden ones), each taken as grey values in
## [0, 1] by its class's range (tolvanik_batch_grey: 16-bit, 1-bit and 8-bit
## images alike), spread over PROCESSES Octave processes with parcellfun when
## the parallel package is installed, in this process otherwise; or, with
## "hosts", over the parallel package's cluster servers.
## Prints a line per image as it is done, and then writes
## NAME-segmentation.png for each image done into OUT. RESULTS holds, per
## image done in name order, its file name, its segment labels and its number
## of stored weights. FAILED holds, per image whose work failed, its file
## name, the host it ran on ("" for this machine) and the error; give their
## names with "files" to run them again.
##
##   tolvanik_batch (in, out)                all the cores of this machine
##   tolvanik_batch (in, out, processes)
##   tolvanik_batch (in, out, "hosts", {"node1", "node2"}, ...)
##
## Options, as name and value after OUT (or after PROCESSES):
##   "hosts"  names of machines each running pserver (see pconnect); each
##            gets an equal share of the images, in turn.
##   "path"   folders each server adds to its path before its share (a folder
##            shared by all, holding the module and these examples); without,
##            each server must have them on its path already (the package
##            installed there and loaded from its .octaverc).
##   "jobs"   processes per server (default: its cores).
##   "tls"    false for servers started without TLS (default true).
##   "timeout" seconds an image may take on a server (default 600, Inf for
##            no limit). A server's share has that for each of its rounds (its
##            images over its processes, rounded up) from when it was sent;
##            a server that has not answered by then is given up: its images
##            are reported failed with the reason, its connection closed (its
##            own processes go on until they end), the others' results kept.
##   "files"  names of the images of IN to do (default: all).
##
## An image that cannot be read or segmented (eigs did not converge, say) is
## named with its error in its line and at the end, and the others go on. A
## folder that is not there, or has no images, stops the batch with
## "tolvanik_batch: IN is not a folder" or "tolvanik_batch: IN has no images
## (PNG, JPEG, TIFF or BMP files)". Two images whose names are alike but for
## their extension or the case of their letters (a.png and a.bmp, A.png and
## a.jpg) would write one picture: the batch stops before any work with
## "tolvanik_batch: A and B would both write NAME-segmentation.png (names alike
## but for their extension or case); rename one, or run each into an OUT of
## its own with "files"". So does an image's picture that would replace
## another image of the batch, where OUT is the images' folder (a.png's
## a-segmentation.png, or an earlier run's pictures in a batch run again
## into its folder): "tolvanik_batch: A would write NAME-segmentation.png
## over the image B (OUT is the images' folder); move B out of it, or give
## an OUT of its own".
##
## Each call of tolvanik keeps nothing, reads nothing global and starts no
## thread, so the images may go to any process, on any machine, in any order.
## The worker processes are started with one thread in every library they
## call: OMP_NUM_THREADS=1 and OMP_WAIT_POLICY=passive (OpenMP, under the
## sparse Cholesky factor of chol, and tolvanik's own default count),
## OPENBLAS_NUM_THREADS=1 and MKL_NUM_THREADS=1 (the BLAS) in their
## environment as they start, or their threads would contend for the same
## cores (OpenMP's spin while they wait); the caller's settings are put back
## afterwards. A server's share always runs in such processes, one at least,
## whatever the server was started with. In one process on this machine the
## libraries are left as the caller started them.
function [results, failed] = tolvanik_batch (in, out, varargin)
  processes = nproc ();
  if (numel (varargin) > 0 && isnumeric (varargin{1}))
    processes = varargin{1};
    varargin(1) = [];
  endif
  opts = struct ("hosts", {{}}, "path", {{}}, "jobs", 0, "tls", true, "timeout", 600, "files", {{}});
  if (mod (numel (varargin), 2) != 0)
    error ("tolvanik_batch: options come as pairs of name and value");
  endif
  for i = 1:2:numel (varargin)
    if (! ischar (varargin{i}) || ! isfield (opts, varargin{i}))
      error ("tolvanik_batch: unknown option %s; the options are hosts, path, jobs, tls, timeout and files",
             disp (varargin{i})(1:end - 1));
    endif
    opts.(varargin{i}) = varargin{i + 1};
  endfor
  opts.hosts = cellstr (opts.hosts);
  opts.path = cellstr (opts.path);
  timeout = opts.timeout;
  if (! (isnumeric (timeout) && isreal (timeout) && isscalar (timeout) && timeout > 0))
    error ("tolvanik_batch: \"timeout\" is the seconds an image may take on a server: a number above 0, or Inf");
  endif
  opts.timeout = full (double (timeout));
  ## Left out, "jobs" is 0: each server's cores.
  jobs = opts.jobs;
  if (any (strcmp (varargin(1:2:end), "jobs"))
      && ! (isnumeric (jobs) && isreal (jobs) && isscalar (jobs) && isfinite (jobs) && jobs >= 1 && jobs == fix (jobs)))
    error ("tolvanik_batch: \"jobs\" is the processes per server: a whole number above 0");
  endif
  opts.jobs = full (double (jobs));

  files = cellstr (opts.files);
  if (isempty (files))
    files = folder_images (in);
  endif
  files = sort (unique (files(:)'));
  refuse_shared_results (files);
  refuse_pictures_over_images (files, in, out);
  [~] = mkdir (out);
  count = numel (files);
  paths = cellfun (@(name) fullfile (in, name), files, "UniformOutput", false);

  if (! isempty (opts.hosts))
    [done, hostOf] = on_hosts (paths, count, opts);
  else
    hostOf = repmat ({""}, 1, count);
    usable = processes > 1 && ! isempty (pkg ("list", "parallel"));
    done = tolvanik_batch_share (paths, 1:count, count, ifelse (usable, processes, 1));
  endif

  ok = cellfun (@(r) ! isfield (r, "error"), done);
  results = [struct("file", {}, "labels", {}, "weights", {}), done{ok}];
  failed = struct ("file", {}, "host", {}, "error", {});
  for k = find (! ok)
    failed(end + 1) = struct ("file", files{k}, "host", hostOf{k}, "error", done{k}.error);
    printf ("tolvanik_batch: %s failed%s: %s\n", files{k},
            ifelse (isempty (hostOf{k}), "", [" on " hostOf{k}]), done{k}.error);
  endfor
  if (! isempty (failed))
    printf ("tolvanik_batch: %d of %d images failed; run them again with \"files\"\n", numel (failed), count);
  endif
  ## The pictures here, in this process: the parallel package's workers
  ## cannot write image files.
  for k = 1:numel (results)
    [~, name] = fileparts (results(k).file);
    tolvanik_segmentation_picture (results(k).labels, tolvanik_batch_grey (results(k).file), 2,
                                   fullfile (out, [name "-segmentation.png"]));
  endfor
endfunction

## The images over the cluster servers HOSTS: a share to each at once with
## rfeval, the results gathered from each in turn, each by its deadline. Each
## server is a network of its own: the parallel package closes a whole network
## when one of its servers ends (and netcellfun then returns nothing), so one
## server's end loses only its own share, which is reported, and the others'
## are kept. Every network made is closed on the way out, also on an error.
function [done, hostOf] = on_hosts (paths, count, opts)
  pkg load parallel;
  hosts = opts.hosts;
  networks = {};
  unwind_protect
    needed = {"tolvanik", "tolvanik_neighbours", "tolvanik_segment", "tolvanik_batch_share", ...
              "tolvanik_batch_image", "tolvanik_batch_grey"};
    for h = 1:numel (hosts)
      try
        networks{h} = pconnect (hosts(h), struct ("use_tls", logical (opts.tls)));
      catch err
        error ("tolvanik_batch: cannot connect to host %s: %s", hosts{h}, err.message);
      end_try_catch
      if (! isempty (opts.path))
        ## With an output, rfeval waits for the server to be done.
        [~] = rfeval (@addpath, opts.path{:}, 0, [], networks{h}(2));
      endif
      found = rfeval (@(names) cellfun (@exist, names), needed, 1, [], networks{h}(2)){1};
      if (! all (found))
        error ("tolvanik_batch: host %s lacks %s on its path: install the package there, or give the folders of a shared copy with \"path\"",
               hosts{h}, strjoin (needed(! found), ", "));
      endif
    endfor

    done = cell (1, count);
    hostOf = cell (1, count);
    shares = cell (1, numel (hosts));
    jobs = zeros (1, numel (hosts));
    for h = 1:min (numel (hosts), count)
      shares{h} = h:numel (hosts):count;
      hostOf(shares{h}) = hosts(h);
      jobs(h) = ifelse (opts.jobs > 0, opts.jobs, network_get_info (networks{h}(2)).nproc);
      rfeval (@tolvanik_batch_share, paths(shares{h}), shares{h}, count, jobs(h), true, 1, [], networks{h}(2));
    endfor
    sent = tic ();
    for h = find (! cellfun (@isempty, shares))
      ## The share runs over min (jobs, images) processes, an image at a time each.
      images = numel (shares{h});
      processes = min (jobs(h), images);
      deadline = opts.timeout * ceil (images / processes);
      try
        ## A server that hangs (an image that is a pipe nobody writes, say)
        ## would hold precv, and with it the batch, for ever.
        if (isempty (select_sockets (networks{h}(2), seconds_left (deadline, sent))))
          close_network (networks{h});
          answer = lost (paths(shares{h}), sprintf ("the server did not answer within %g s (\"timeout\" %g s an image, %d images over %d processes)",
                                                    deadline, opts.timeout, images, processes));
        else
          answer = precv (networks{h}(2)){1};
        endif
      catch err
        answer = lost (paths(shares{h}), ["the server ended: " err.message]);
      end_try_catch
      done(shares{h}) = answer;
      for k = shares{h}(cellfun (@(r) ! isfield (r, "error"), answer))
        [~, name] = fileparts (paths{k});
        printf ("image %d of %d  %s: done on %s\n", k, count, name, hosts{h});
      endfor
      fflush (stdout);
    endfor
  unwind_protect_cleanup
    cellfun (@close_network, networks);
  end_unwind_protect
endfunction

## What select_sockets waits, in seconds, for a DEADLINE counted from SENT:
## a negative number waits for ever.
function seconds = seconds_left (deadline, sent)
  if (isinf (deadline))
    seconds = -1;
  else
    seconds = max (deadline - toc (sent), 0);
  endif
endfunction

## The results of a share's images that did not come back, with the REASON.
function answer = lost (paths, reason)
  answer = cellfun (@(path) struct ("file", path, "error", reason), paths, "UniformOutput", false);
endfunction

function close_network (network)
  try
    sclose (network);
  catch
    ## A server that ended has closed its side already.
  end_try_catch
endfunction

## Each image's picture is named after its file without the extension, so
## two images whose names are alike but for their extension (a.png, a.bmp)
## would write one picture, the second over the first, and both be reported
## done; so would A.png and a.bmp where OUT ignores case (Windows, macOS).
## Refused before any work, naming the first such pair in name order. Case
## is taken as ASCII's, as the SLURM script and batch.py take it.
function refuse_shared_results (files)
  seen = containers.Map ();
  for k = 1:numel (files)
    [~, stem] = fileparts (files{k});
    key = stem;
    capitals = key >= "A" & key <= "Z";
    key(capitals) = key(capitals) + ("a" - "A");
    ## A key of the map cannot be empty; the prefix keeps ".png" a name.
    key = ["=" key];
    if (isKey (seen, key))
      first = seen(key);
      [~, firstStem] = fileparts (files{first});
      error ("tolvanik_batch: %s and %s would both write %s-segmentation.png (names alike but for their extension or case); rename one, or run each into an OUT of its own with \"files\"",
             files{first}, files{k}, firstStem);
    endif
    seen(key) = k;
  endfor
endfunction

## Where OUT is the folder of an image of the batch (OUT is IN), another
## image's picture would replace it: a.png's a-segmentation.png over the
## image of that name, or, in a batch run again into its folder, the earlier
## run's pictures taken for images. Refused before any work, naming the
## first such image in name order; case is taken as refuse_shared_results
## takes it, and what counts is the folder each image lies in, resolved.
function refuse_pictures_over_images (files, in, out)
  outFolder = canonicalize_file_name (out);
  if (isempty (outFolder))
    return;  # not made yet, so no image lies in it
  endif
  written = containers.Map ();
  for k = 1:numel (files)
    [~, stem] = fileparts (files{k});
    written(ascii_lower ([stem "-segmentation.png"])) = k;
  endfor
  for k = 1:numel (files)
    [folder, stem, ext] = fileparts (fullfile (in, files{k}));
    key = ascii_lower ([stem ext]);
    if (isKey (written, key) && strcmp (canonicalize_file_name (folder), outFolder))
      [~, writer] = fileparts (files{written(key)});
      error ("tolvanik_batch: %s would write %s-segmentation.png over the image %s (OUT is the images' folder); move %s out of it, or give an OUT of its own",
             files{written(key)}, writer, [stem ext], [stem ext]);
    endif
  endfor
endfunction

## NAME with ASCII's capitals in lower case, its other characters as they are.
function name = ascii_lower (name)
  capitals = name >= "A" & name <= "Z";
  name(capitals) = name(capitals) + ("a" - "A");
endfunction

## The images of the folder IN: its files whose names end in an image's
## extension in any case (cameras write DSC0001.JPG), but for hidden ones,
## as tolvanik_batch_slurm.sh --list takes them.
function files = folder_images (in)
  if (! isfolder (in))
    error ("tolvanik_batch: %s is not a folder", in);
  endif
  entries = dir (in);
  names = {entries(! [entries.isdir]).name};
  files = names(! cellfun (@isempty, regexpi (names, '^[^.].*\.(png|jpe?g|tiff?|bmp)$', "once")));
  if (isempty (files))
    error ("tolvanik_batch: %s has no images (PNG, JPEG, TIFF or BMP files)", in);
  endif
endfunction
