// A test program whose one test faults on a worker thread: the unit tests' main() must end
// it with the fault's code (support/worker_fault_test.sh checks that it does).
#include <gtest/gtest.h>

#include <thread>

TEST(WorkerFault, EndsTheProgram) {
    std::thread worker([] {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    });
    worker.join();
}
