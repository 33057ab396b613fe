// Several runs at once: the bound on runs and on key-derivation memory, a failure that stops no
// other, outcomes in the order given, and a stop; then real files through the engine.
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "batch/batch_runner.h"
#include "container_helpers.h"
#include "errors.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"
#include "test_support.h"

namespace zelk::test {
namespace {

constexpr auto kGenerous = std::chrono::seconds(60);

// Until someone waits in `memory` (false when nobody came within the generous time).
bool someoneWaitsIn(const MemoryBudget& memory) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (memory.waiting() == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Runs at the same time, and the most there ever were.
struct Concurrency {
  std::mutex mutex;
  std::condition_variable changed;
  int now = 0;
  int most = 0;
  int started = 0;
  void enter() {
    const std::lock_guard<std::mutex> lock(mutex);
    ++started;
    most = std::max(most, ++now);
    changed.notify_all();
  }
  void leave() {
    const std::lock_guard<std::mutex> lock(mutex);
    --now;
    changed.notify_all();
  }
  // Until `predicate` holds (false when it never did).
  template <typename Predicate>
  bool waitFor(Predicate predicate) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kGenerous, predicate);
  }
};

std::string messageOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(BatchRunner, RunsAsManyAtOnceAsItHasWorkersAndNeverMore) {
  const struct {
    unsigned workers;
    int tasks;
  } cases[] = {{1, 4}, {3, 10}, {4, 4}, {8, 3}};
  for (const auto& c : cases) {
    Concurrency seen;
    std::vector<BatchTask> tasks;
    const int full = std::min<int>(static_cast<int>(c.workers), c.tasks);
    for (int i = 0; i < c.tasks; ++i) {
      tasks.push_back([&seen, &c, full](MemoryBudget&) {
        seen.enter();
        // Each waits until the workers are all busy, or no more can come: a runner that ran
        // fewer at once would leave it waiting, one that ran more shows in `most`.
        seen.waitFor([&] { return seen.now >= full || seen.started == c.tasks; });
        seen.leave();
      });
    }
    const std::vector<BatchOutcome> outcomes = runBatch(tasks, {c.workers, 1 << 20});
    EXPECT_EQ(seen.most, full) << c.workers << " workers, " << c.tasks << " tasks";
    EXPECT_EQ(seen.started, c.tasks);
    for (const BatchOutcome& outcome : outcomes) EXPECT_TRUE(outcome.succeeded());
  }
}

// Fake costs: what the runs hold at once never exceeds the budget, and one larger than the whole
// budget still runs, alone.
TEST(BatchRunner, KeyDerivationMemoryStaysWithinTheBudget) {
  const std::uint64_t budget = 100;
  const std::vector<std::uint64_t> costs = {60, 50, 40, 30, 100, 70, 10, 150, 20, 90};
  std::mutex mutex;
  std::uint64_t held = 0, most = 0;
  bool overBudgetAlone = false;
  std::vector<BatchTask> tasks;
  for (const std::uint64_t cost : costs) {
    tasks.push_back([&, cost](MemoryBudget& memory) {
      const MemoryBudget::Grant grant = memory.take(cost);
      {
        const std::lock_guard<std::mutex> lock(mutex);
        held += cost;
        most = std::max(most, cost > budget ? 0 : held);
        if (cost > budget) overBudgetAlone = held == cost;
      }
      std::this_thread::yield();
      const std::lock_guard<std::mutex> lock(mutex);
      held -= cost;
    });
  }
  const std::vector<BatchOutcome> outcomes = runBatch(tasks, {8, budget});
  for (const BatchOutcome& outcome : outcomes) EXPECT_TRUE(outcome.succeeded());
  EXPECT_LE(most, budget);
  EXPECT_TRUE(overBudgetAlone);
}

// The budget is a real bound, not a coincidence of timing: with all of it held, a run waits, and
// goes on once it is given back.
TEST(BatchRunner, ARunWaitsForMemoryUntilItIsGivenBack) {
  MemoryBudget memory(64);
  MemoryBudget::Grant held = memory.take(64);
  std::atomic<bool> granted{false};
  std::thread waiter([&] {
    const MemoryBudget::Grant grant = memory.take(1);
    granted = true;
  });
  ASSERT_TRUE(someoneWaitsIn(memory));
  EXPECT_EQ(memory.inUse(), 64u);
  EXPECT_FALSE(granted.load());
  held.release();
  waiter.join();
  EXPECT_TRUE(granted.load());
  EXPECT_EQ(memory.inUse(), 0u);
}

TEST(BatchRunner, AStopEndsAWaitForMemoryWithCancelled) {
  MemoryBudget memory(64);
  const MemoryBudget::Grant held = memory.take(64);
  StopRequest stop;
  std::exception_ptr failure;
  std::thread waiter([&] {
    try {
      const MemoryBudget::Grant grant = memory.take(32, &stop);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  ASSERT_TRUE(someoneWaitsIn(memory));
  stop.request();
  memory.wakeAll();
  waiter.join();
  ASSERT_TRUE(failure != nullptr);
  EXPECT_EQ(messageOf(failure), "Cancelled");
  EXPECT_EQ(memory.inUse(), 64u);
}

TEST(BatchRunner, OneFailureStopsNoOtherAndOutcomesKeepTheirOrder) {
  // The runs end in the reverse of their order: each waits for the one after it.
  const int count = 8;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> ended(count + 1, false);
  ended[count] = true;
  std::vector<BatchTask> tasks;
  for (int i = 0; i < count; ++i) {
    tasks.push_back([&, i](MemoryBudget&) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, kGenerous, [&] { return ended[static_cast<std::size_t>(i) + 1]; });
        ended[static_cast<std::size_t>(i)] = true;
      }
      changed.notify_all();
      if (i == 2 || i == 5) throw std::runtime_error("file " + std::to_string(i) + " failed");
    });
  }
  const std::vector<BatchOutcome> outcomes = runBatch(tasks, {count, 1 << 20});
  ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const BatchOutcome& outcome = outcomes[static_cast<std::size_t>(i)];
    if (i == 2 || i == 5) {
      ASSERT_FALSE(outcome.succeeded()) << i;
      EXPECT_EQ(messageOf(outcome.failure), "file " + std::to_string(i) + " failed");
    } else {
      EXPECT_TRUE(outcome.succeeded()) << i;
    }
    EXPECT_TRUE(ended[static_cast<std::size_t>(i)]) << i;
  }
}

TEST(BatchRunner, AfterAStopNoFurtherRunStarts) {
  StopRequest stop;
  std::atomic<int> ran{0};
  std::vector<BatchTask> tasks;
  for (int i = 0; i < 5; ++i) {
    tasks.push_back([&, i](MemoryBudget&) {
      ++ran;
      if (i == 1) stop.request();  // with one worker, the runs after this one never start
    });
  }
  const std::vector<BatchOutcome> outcomes = runBatch(tasks, {1, 1 << 20}, &stop);
  EXPECT_EQ(ran.load(), 2);
  EXPECT_TRUE(outcomes[0].succeeded());
  EXPECT_TRUE(outcomes[1].succeeded());
  for (std::size_t i = 2; i < outcomes.size(); ++i) {
    ASSERT_FALSE(outcomes[i].succeeded());
    EXPECT_EQ(messageOf(outcomes[i].failure), "Cancelled");
  }
}

TEST(BatchRunner, TheMachinesLimitsAreItsCoresAndHalfItsMemory) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const BatchLimits limits = BatchLimits::ofThisMachine();
  EXPECT_EQ(limits.workers, static_cast<unsigned>(CPU_COUNT(&allowed)));
  const auto ram = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                   static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_EQ(limits.memoryBytes, ram / 2);
}

// Confined to one core (as taskset does), the batch runs one file at a time.
TEST(BatchRunner, TheCoresAreThoseTheProcessMayUse) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  std::size_t first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned workers = BatchLimits::ofThisMachine().workers;
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(workers, 1U);
}

class BatchFiles : public ScratchTest {};

// Real files through the engine: each its own container, each with its own service instance
// (its random source: no two salts alike), and one bad container failing alone.
TEST_F(BatchFiles, EachFileIsItsOwnRunAndABadOneFailsAlone) {
  const int count = 8;
  std::vector<fs::path> inputs;
  for (int i = 0; i < count; ++i) {
    inputs.push_back(dir / ("file" + std::to_string(i) + ".bin"));
    writeFile(inputs.back(), patternBytes(static_cast<std::size_t>(1000 + i * 7919),
                                          static_cast<std::uint32_t>(i + 1)));
  }
  std::vector<BatchTask> encrypt;
  for (const fs::path& input : inputs) {
    encrypt.push_back([input](MemoryBudget& memory) {
      EncryptFilesArgs args;
      args.paths = {input.string()};
      args.password = Secret(std::string_view("batch"));
      args.keyDerivation = "Argon2";
      args.argon2Memory = 1024;
      args.memory = &memory;
      FileEncryptionService::instance().encryptFiles(args);
    });
  }
  // Room for two derivations at a time.
  for (const BatchOutcome& outcome : runBatch(encrypt, {4, 2 * 1024 * 1024})) {
    EXPECT_TRUE(outcome.succeeded()) << messageOf(outcome.failure);
  }
  std::set<std::string> salts;
  for (const fs::path& input : inputs) {
    salts.insert(
        openContainer(input.string() + ".zelk", "batch").header["salt"].get<std::string>());
  }
  EXPECT_EQ(salts.size(), inputs.size());

  // The fourth container is damaged: one payload byte flipped.
  const fs::path bad = inputs[3].string() + ".zelk";
  Bytes damaged = readFile(bad);
  damaged.back() ^= 1;
  writeFile(bad, damaged);
  std::vector<BatchTask> decrypt;
  for (const fs::path& input : inputs) {
    fs::remove(input);
    decrypt.push_back([input](MemoryBudget& memory) {
      DecryptFileArgs args{input.string() + ".zelk", Secret(std::string_view("batch")),
                           std::nullopt, false};
      args.memory = &memory;
      FileDecryptionService::instance().decryptFile(args);
    });
  }
  const std::vector<BatchOutcome> outcomes = runBatch(decrypt, {4, 2 * 1024 * 1024});
  for (int i = 0; i < count; ++i) {
    const fs::path output = inputs[static_cast<std::size_t>(i)].string() + ".bin";
    if (i == 3) {
      ASSERT_FALSE(outcomes[3].succeeded());
      EXPECT_EQ(errorText(outcomes[3].failure),
                "Exception: HMAC-Überprüfung fehlgeschlagen: Datenintegrität verletzt.");
      EXPECT_FALSE(fs::exists(output));
    } else {
      EXPECT_TRUE(outcomes[static_cast<std::size_t>(i)].succeeded()) << i;
      EXPECT_TRUE(readFile(output) == patternBytes(static_cast<std::size_t>(1000 + i * 7919),
                                                   static_cast<std::uint32_t>(i + 1)));
    }
  }
}

// An Argon2 run of the engine takes its memory from the batch's budget: with all of it held
// elsewhere it waits, and a stop then ends it with nothing written.
TEST_F(BatchFiles, AnArgon2RunWaitsForItsMemory) {
  writeText(dir / "waits.txt", "waiting");
  MemoryBudget memory(8 * 1024 * 1024);
  const MemoryBudget::Grant held = memory.take(8 * 1024 * 1024);
  StopRequest stop;
  std::exception_ptr failure;
  std::thread run([&] {
    try {
      EncryptFilesArgs args;
      args.paths = {(dir / "waits.txt").string()};
      args.password = Secret(std::string_view("pw"));
      args.keyDerivation = "Argon2";
      args.argon2Memory = 1024;
      args.memory = &memory;
      args.stop = &stop;
      FileEncryptionService::instance().encryptFiles(args);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // Stopped only once it waits for the memory, so that the stop meets it there.
  const bool waited = someoneWaitsIn(memory);
  stop.request();
  memory.wakeAll();
  run.join();
  EXPECT_TRUE(waited);
  ASSERT_TRUE(failure != nullptr);
  EXPECT_EQ(messageOf(failure), "Cancelled");
  EXPECT_EQ(listFolder(dir), std::vector<std::string>{"waits.txt"});
}

}  // namespace
}  // namespace zelk::test
