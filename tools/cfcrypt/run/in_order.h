// The one worker pool of the command line: items done on several threads and
// reported in their own order, whatever order the threads finish them in
// (verify's files, sign-file's files).
#pragma once

#include <cstddef>
#include <functional>

namespace cli {

// Runs work(i, worker) for every i from 0 to count - 1 on up to `threads`
// threads, worker being the number (0 to threads - 1) of the thread that
// takes item i, for what each thread holds of its own. report(i) runs on the
// calling thread, for each i in order, once item i is done; work must not
// print. With one thread, at most one item, or when no thread can be started,
// the calling thread does it all, work(i, 0) then report(i) for each i in
// turn; when only some threads start, those share the work.
using ItemWork = std::function<void(std::size_t item, unsigned worker)>;
using ItemReport = std::function<void(std::size_t item)>;
void RunInOrder(std::size_t count, unsigned threads, const ItemWork& work,
                const ItemReport& report);

// The threads of -j N, or with jobs 0 one for each core (at most kMaxJobs).
unsigned ThreadsFor(unsigned jobs);

}  // namespace cli
