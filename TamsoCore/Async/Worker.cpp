#include "TamsoCore/Async/Worker.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace tamso {
namespace {

// A pool of its own, so that engine calls never wait behind other users of Qt's global pool;
// wide enough that a quick call does not queue behind renders that are still stopping. At exit
// it waits for the calls still running.
class WorkerPool : public QThreadPool {
public:
    WorkerPool() { setMaxThreadCount(std::max(8, QThread::idealThreadCount())); }
};

WorkerPool& workerPool() {
    static WorkerPool pool;
    return pool;
}

}  // namespace

void runOnWorkerThread(std::function<void()> job) { workerPool().start(std::move(job)); }

bool waitForWorkerThreads(int msecs) { return workerPool().waitForDone(msecs); }

}  // namespace tamso
