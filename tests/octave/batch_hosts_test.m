## The batch example over the cluster servers HOSTS (started by
## batch_hosts_test.sh, each on a host of its own, with PATH a folder they
## share holding the module and the examples), on tiles of the demo's
## photograph in FOLDER: the same results as in one process, a bad file
## reported with its host; when the first server hangs, its images reported
## failed past their deadline; when it ends mid-batch, its images reported
## lost and done by a second run over the others; and each server's share,
## one process too, in processes started with one thread in every library.
function batch_hosts_test (photo, folder, hosts, path)
  I = imread (photo);
  [M, N] = size (I);
  tiles = {};
  for r = 1:2
    for c = 1:3
      tiles{end + 1} = sprintf ("tile-%d-%d.png", r, c);
      imwrite (I(1 + fix ((r - 1) * M / 2):fix (r * M / 2), 1 + fix ((c - 1) * N / 3):fix (c * N / 3)),
               fullfile (folder, tiles{end}));
    endfor
  endfor
  fid = fopen (fullfile (folder, "broken.png"), "w");
  fputs (fid, "not a picture");
  fclose (fid);
  cluster = {"hosts", hosts, "path", path, "tls", false, "jobs", 1};

  ## The one-process results to hold the servers' to, and the batch's times.
  started = tic;
  one = tolvanik_batch (folder, fullfile (folder, "one"), 1, "files", tiles);
  seconds.one = toc (started);
  started = tic;
  four = tolvanik_batch (folder, fullfile (folder, "four"), 4, "files", tiles);
  seconds.four = toc (started);
  assert (isequal (one, four), "the results of one process and of four differ");

  ## Over the three servers, two processes each, with a bad file that the
  ## first server gets. Each batch below closes every connection it made, on
  ## its way out, also where a server hung or ended or the batch stopped.
  sockets = open_sockets ();
  pkg load parallel;
  probe = pconnect (hosts(2), struct ("use_tls", false));
  assert (open_sockets () > sockets, "a connection is not counted");
  sclose (probe);
  started = tic;
  printed = evalc ("[three, failed] = tolvanik_batch (folder, fullfile (folder, 'three'), cluster{:}, 'jobs', 2, 'files', [{'broken.png'}, tiles]);");
  seconds.three = toc (started);
  assert (open_sockets (), sockets, "the batch left connections open");
  assert (isequal (three, one), "the results over the servers differ from those of one process");
  assert (numel (failed), 1);
  assert ({failed.file, failed.host}, {"broken.png", hosts{1}});
  assert (! isempty (strfind (failed.error, "broken.png")), failed.error);
  assert (! isempty (strfind (printed, sprintf ("tolvanik_batch: broken.png failed on %s: %s\n", hosts{1}, failed.error))), printed);
  assert (! isempty (strfind (printed, sprintf ("image 7 of 7  tile-2-3: done on %s\n", hosts{1}))), printed);
  for k = 1:numel (tiles)
    [~, name] = fileparts (tiles{k});
    assert (exist (fullfile (folder, "three", [name "-segmentation.png"]), "file") == 2);
  endfor
  assert (exist (fullfile (folder, "three", "broken-segmentation.png"), "file") == 0);

  ## The first server hangs on hang.png, the first image of its share: a pipe
  ## that nothing writes, so that its read waits for ever. One process a
  ## server and "timeout" 5 s give each share 5 s a round: the first server's
  ## three images 15 s, then reported with the reason; the others' two 10 s,
  ## room enough for a worker's start and two tiles on a busy machine, kept.
  hang = fullfile (folder, "hang.png");
  assert (mkfifo (hang, 666) == 0);
  started = tic;
  printed = evalc ("[kept, lost] = tolvanik_batch (folder, fullfile (folder, 'hung'), cluster{:}, 'timeout', 5, 'files', [{'hang.png'}, tiles]);");
  seconds.hung = toc (started);
  assert (open_sockets (), sockets, "the batch left the hung server's connection or others open");
  share = [{"hang.png"}, tiles](1:3:end);
  assert (sort ({lost.file}), sort (share));
  assert (all (strcmp ({lost.host}, hosts{1})));
  reason = "the server did not answer within 15 s (\"timeout\" 5 s an image, 3 images over 1 processes)";
  assert (all (strcmp ({lost.error}, reason)), lost(1).error);
  for k = 1:numel (lost)
    assert (! isempty (strfind (printed, sprintf ("tolvanik_batch: %s failed on %s: %s\n", lost(k).file, hosts{1}, reason))), printed);
  endfor
  assert (isequal (kept, one(! ismember (tiles, share))), "the other servers' results were not kept");
  delete (hang);

  ## The first server ends while it reads stall.png, the first image of its
  ## share (the test's script waits for the read of this pipe, then ends it).
  stall = fullfile (folder, "stall.png");
  assert (mkfifo (stall, 666) == 0);
  printed = evalc ("[kept, lost] = tolvanik_batch (folder, fullfile (folder, 'ended'), cluster{:}, 'files', [{'stall.png'}, tiles]);");
  assert (open_sockets (), sockets, "the batch left connections open when a server ended");
  share = [{"stall.png"}, tiles](1:3:end);
  assert (sort ({lost.file}), sort (share));
  assert (all (strcmp ({lost.host}, hosts{1})));
  for k = 1:numel (lost)
    assert (strncmp (lost(k).error, "the server ended: ", 18), lost(k).error);
    assert (! isempty (strfind (printed, sprintf ("tolvanik_batch: %s failed on %s: %s\n", lost(k).file, hosts{1}, lost(k).error))), printed);
  endfor
  assert (isequal (kept, one(! ismember (tiles, share))), "the other servers' results were not kept");

  ## The lost images again, over the two servers left, now that stall.png is
  ## a picture: with the kept ones, the results of one process.
  delete (stall);
  imwrite (I(1:fix (M / 2), end - fix (N / 3) + 1:end)', stall);
  again = tolvanik_batch (folder, fullfile (folder, "ended"), cluster{:}, "hosts", hosts(2:3), "files", {lost.file});
  merged = [kept, again];
  [~, order] = sort ({merged.file});
  expected = tolvanik_batch (folder, fullfile (folder, "one"), 1, "files", [{"stall.png"}, tiles]);
  assert (isequal (merged(order), expected), "the second run over the lost images differs from one process");

  ## A host with no server (the first, ended above), and servers without the
  ## module on their path.
  cases = {{"hosts", hosts(1)}, sprintf("tolvanik_batch: cannot connect to host %s: Unable to connect to %s", hosts{1}, hosts{1})
           {"hosts", hosts(2:3)}, sprintf("tolvanik_batch: host %s lacks tolvanik, tolvanik_neighbours, tolvanik_segment, tolvanik_batch_share, tolvanik_batch_image, tolvanik_batch_grey on its path: install the package there, or give the folders of a shared copy with \"path\"", hosts{2})};
  for i = 1:rows (cases)
    try
      tolvanik_batch (folder, fullfile (folder, "none"), cases{i, 1}{:}, "tls", false, "files", tiles);
      error ("batch_hosts_test: case %d ran", i);
    catch err
      assert (err.message, cases{i, 2});
    end_try_catch
    assert (open_sockets (), sockets, "a batch that stopped left connections open");
  endfor
  ## A server's share runs in processes started with one thread in every
  ## library, also where it is one process: an eigs of the test's own on the
  ## servers' path says what its process was started with, and so does a
  ## tolvanik_segment_graph of its own, which tolvanik_segment calls instead
  ## where the compiled segmentation is built (the stubs' folder first, before
  ## the modules').
  stubs = fullfile (folder, "stubs");
  mkdir (stubs);
  for stub = {"eigs", "tolvanik_segment_graph"}
    fid = fopen (fullfile (stubs, [stub{1} ".m"]), "w");
    fputs (fid, ["function varargout = " stub{1} " (varargin)\n", ...
                 "  environ = strsplit (fileread (sprintf ('/proc/%d/environ', getpid ())), char (0));\n", ...
                 "  names = {'OMP_NUM_THREADS', 'OMP_WAIT_POLICY', 'OPENBLAS_NUM_THREADS', 'MKL_NUM_THREADS'};\n", ...
                 "  error ('started with %s', strjoin (cellfun (@(name) strjoin (environ(strncmp (environ, [name '='], numel (name) + 1)), ' '), names, 'UniformOutput', false), ' '));\n", ...
                 "endfunction\n"]);
    fclose (fid);
  endfor
  [~, stubbed] = tolvanik_batch (folder, fullfile (folder, "stubbed"), cluster{:}, "hosts", hosts(2:3), "path", {stubs, path},
                                 "files", tiles(1:2));
  assert ({stubbed.error}, repmat ({"started with OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1"}, 1, 2));

  printf ("batch_hosts_test: %d tiles over %d servers the same as in one process; %d lost with a server, done again\n",
          numel (tiles), numel (hosts), numel (lost));
  printf ("batch_hosts_test: %d tiles in %.1f s in one process, %.1f s in four, %.1f s over %d servers of two each\n",
          numel (tiles), seconds.one, seconds.four, seconds.three, numel (hosts));
  printf ("batch_hosts_test: with a server hung, %.1f s (its share's deadline 15 s)\n", seconds.hung);
endfunction

## The sockets this process holds open.
function n = open_sockets ()
  fds = sprintf ("/proc/%d/fd", getpid ());
  n = 0;
  for fd = readdir (fds)'
    n += strncmp (readlink (fullfile (fds, fd{1})), "socket:", 7);
  endfor
endfunction
