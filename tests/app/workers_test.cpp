/*
 * Tests the worker pool and the source preparation built on it. parallel_map and
 * parallel_for_each_in_order run jobs on several threads but hand results to the calling thread in
 * input order, whatever order the inputs are claimed in. A job's exception, or a false returned by
 * take, ends the run at the first failing input in input order. The prepare_sources functions read
 * each file, or use text supplied with the input, and normalize it. They either stop at the first
 * read failure or, with KeepGoing::Yes, collect all failures in input order while passing on the
 * files that succeed.
 */
#include "app/workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/errors.h"
#include "platform/os_error.h"
#include "support/temp_tree.h"
#include "util/path_components.h"

namespace tawn::app {
namespace {

using testing::TempTree;

#ifdef _WIN32
// The system's own texts: a read met a directory; no file of that name.
const std::string kIsADirectory = platform::os_error_message(platform::OsError{336});
const std::string kNoSuchFile = platform::os_error_message(platform::OsError{2});
#else
const std::string kIsADirectory = "Is a directory";
const std::string kNoSuchFile = "No such file or directory";
#endif

// 1000 inputs are run on 1, 3 and 8 threads; each result must sit at its own input's index.
TEST(WorkersTest, ParallelMapKeepsInputOrder) {
  std::vector<int> inputs;
  for (int i = 0; i < 1000; ++i) {
    inputs.push_back(i);
  }
  for (std::size_t threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    auto results = parallel_map(inputs, threads, [](int value) { return std::to_string(value); });
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), inputs.size());
    for (int i = 0; i < 1000; ++i) {
      EXPECT_EQ((*results)[static_cast<std::size_t>(i)], std::to_string(i));
    }
  }
}

// Whatever a job throws fails the pool, on the calling thread, after the results before it.
TEST(WorkersTest, AJobThatThrowsFailsThePoolAfterTheResultsBeforeIt) {
  struct Case {
    const char* name;
    void (*fail)();
    PoolError code;
    const char* message;
  };
  // bad_alloc maps to OutOfMemory with a fixed message, and any other exception maps to Failed and
  // keeps the exception's own message text.
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, PoolError::OutOfMemory, "out of memory"},
      {"another exception",
       [] { throw std::length_error("basic_string::_M_create"); },
       PoolError::Failed,
       "basic_string::_M_create"},
  };
  std::vector<int> inputs(100);
  for (int i = 0; i < 100; ++i) {
    inputs[static_cast<std::size_t>(i)] = i;
  }
  for (const Case& c : cases) {
    for (std::size_t threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      std::vector<int> taken;
      // As these tests use it, the call takes the inputs, a thread count, and a claim order (empty
      // here). It then takes a start callable run once per thread, the job, and take, which runs
      // on the calling thread and returns false to stop. The last callable is left empty in every
      // test here.
      auto done = parallel_for_each_in_order(
          inputs,
          threads,
          {},
          [] {},
          [&c](int value) {
            if (value == 50) {
              c.fail();
            }
            return value;
          },
          [&taken](int value) {
            taken.push_back(value);
            return true;
          },
          [] {});
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().code, c.code);
      EXPECT_EQ(done.error().message, c.message);
      // Input 50 throws, so exactly inputs 0 through 49 are taken, in order, before the error is
      // returned, even with 4 threads where later jobs may already have finished.
      ASSERT_EQ(taken.size(), 50u);
      for (std::size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i], static_cast<int>(i));
      }
    }
  }
}

// A job's exception waits for its input's turn, however many threads there are and although
// its input is claimed first: an earlier input at which the taking stops wins over it, and it
// wins over a later one.
TEST(WorkersTest, TheFirstFailureInInputOrderWinsOverAJobThatThrows) {
  struct Case {
    const char* name;
    int thrower;  // the job for this input runs out of memory
    int stop;     // `take` stops at this input, as at a file that failed to read
    bool fails;   // the pool fails with the job's exception
  };
  const Case cases[] = {
      {"the taking stops first", 90, 10, false},
      {"the job throws first", 10, 90, true},
  };
  constexpr int kInputs = 100;
  std::vector<int> inputs(kInputs);
  for (int i = 0; i < kInputs; ++i) {
    inputs[static_cast<std::size_t>(i)] = i;
  }
  for (const Case& c : cases) {
    // The claim order lists the thrower first and then every other index, so its job runs before
    // any other, yet its failure must still wait for its turn in input order.
    std::vector<std::size_t> order = {static_cast<std::size_t>(c.thrower)};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (i != order.front()) {
        order.push_back(i);
      }
    }
    for (std::size_t threads : {1u, 2u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      std::vector<int> taken;
      auto done = parallel_for_each_in_order(
          inputs,
          threads,
          order,
          [] {},
          [&c](int value) {
            if (value == c.thrower) {
              throw std::bad_alloc();
            }
            return value;
          },
          [&](int value) {
            taken.push_back(value);
            // Returning false at c.stop ends the taking after that input has been taken, which is
            // why the successful case takes one input more than first_failure.
            return value != c.stop;
          },
          [] {});
      // A worked example: with thrower 90 and stop 10, inputs 0 to 10 are taken (11 of them) and
      // the call succeeds. With thrower 10 and stop 90, inputs 0 to 9 are taken (10 of them) and
      // the call fails with OutOfMemory.
      const int first_failure = std::min(c.thrower, c.stop);
      if (c.fails) {
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().code, PoolError::OutOfMemory);
        ASSERT_EQ(taken.size(), static_cast<std::size_t>(first_failure));
      } else {
        ASSERT_TRUE(done) << done.error().message;
        ASSERT_EQ(taken.size(), static_cast<std::size_t>(first_failure) + 1);
      }
      for (std::size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i], static_cast<int>(i));
      }
    }
  }
}

// A thread that fails before its first input fails the pool as well, and the calling thread
// does not wait for the inputs it would have taken.
TEST(WorkersTest, AThreadStartThatThrowsFailsThePool) {
  // Every one of the 4 threads throws from its start callable; the pool fails with Failed and the
  // exception's message unchanged.
  const std::vector<int> inputs(100, 7);
  auto done = parallel_for_each_in_order(
      inputs,
      4,
      {},
      [] { throw std::runtime_error("no room for the heap"); },
      [](int value) { return value; },
      [](int) { return true; },
      [] {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().code, PoolError::Failed);
  EXPECT_EQ(done.error().message, "no room for the heap");
}

// take throws on its tenth call. The exception must leave the pool call only after every worker is
// joined, which running being back at 0 confirms: no job is still in its sleep when control
// returns.
TEST(WorkersTest, AnExceptionOfTheCallingThreadLeavesOnceThePoolIsJoined) {
  const std::vector<int> inputs(100, 7);
  std::atomic<int> running{0};
  const auto job = [&running](int value) {
    ++running;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --running;
    return value;
  };
  int taken = 0;
  const auto take = [&taken](int) {
    if (++taken == 10) {
      throw std::bad_alloc();
    }
    return true;
  };
  EXPECT_THROW(static_cast<void>(parallel_for_each_in_order(
                   inputs, 4, {}, [] {}, job, take, [] {})),
               std::bad_alloc);
  EXPECT_EQ(running.load(), 0);
}

// What a thread sets up for itself is there before it takes its first input.
TEST(WorkersTest, EachThreadStartsBeforeItTakesInputs) {
  constexpr std::size_t kThreads = 4;
  std::mutex mutex;
  std::vector<std::thread::id> started;
  std::vector<int> inputs(200);
  bool unprepared = false;
  auto done = parallel_for_each_in_order(
      inputs,
      kThreads,
      {},
      [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        started.push_back(std::this_thread::get_id());
      },
      [&](int) {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::find(started.begin(), started.end(), std::this_thread::get_id()) !=
               started.end();
      },
      [&](bool prepared) {
        unprepared = unprepared || !prepared;
        return true;
      },
      [] {});
  ASSERT_TRUE(done);
  EXPECT_FALSE(unprepared);
  // Exactly one start per worker and none on the calling thread; with no false answers, every job
  // ran on one of the four started threads.
  EXPECT_EQ(started.size(), kThreads);
  EXPECT_EQ(std::count(started.begin(), started.end(), std::this_thread::get_id()), 0);
}

// Three read failures are checked: content that is not valid UTF-8, a directory, and a missing
// file. Each is reported by its message alone, without the path.
TEST(WorkersTest, ReadSourceTextFailures) {
  TempTree tree;
  tree.write("ok.py", "x = 1\n");
  tree.write("bad.py", std::string("x = '\xff'\n"));
  tree.mkdir("dir.py");
  EXPECT_EQ(*read_source_text(tree.path("ok.py")), "x = 1\n");
  struct Case {
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {"bad.py", "file is not valid UTF-8"},
      {"dir.py", kIsADirectory},
      {"missing.py", kNoSuchFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = read_source_text(tree.path(c.name));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, c.message);
  }
}

class PrepareTest : public ::testing::Test {
 protected:
  // Turns names in the temporary tree into inputs with no supplied text, so each one has to be
  // read from disk.
  std::vector<SourceInput> inputs(std::initializer_list<const char*> names) const {
    std::vector<SourceInput> list;
    for (const char* name : names) {
      list.push_back({tree_.path(name), std::nullopt});
    }
    return list;
  }
  // How a message shows the file `name` of the tree.
  std::string shown(const char* name) const { return util::path_text(tree_.path(name)); }

  TempTree tree_;
  // All four normalization flags are on; the checks here compare only short statements and
  // suppression markers.
  engine::NormalizationOptions options_{true, true, true, true};
};

// A worker count of 0 is refused as a Configuration error before any input is looked at, even with
// an empty list.
TEST_F(PrepareTest, ZeroWorkersFailsWhateverTheInputs) {
  auto result = prepare_sources_with_workers({}, options_, 0, tree_.root(), KeepGoing::Yes);
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error().code,
      (AppError{"worker count must be at least 1", std::nullopt, AppErrorKind::Configuration}));
}

TEST_F(PrepareTest, KeepGoingCollectsFailuresInInputOrderForAnyWorkerCount) {
  tree_.write("a.py", "a = 1\n");
  // b.py holds bytes that are not valid UTF-8 and d.py is a directory, so three of the five inputs
  // prepare and two fail.
  tree_.write("b.py", std::string("b = '\xc3\x28'\n"));
  tree_.write("c.py", "c = 3\n");
  tree_.mkdir("d.py");
  tree_.write("e.py", "e = 5\n");
  for (std::uint64_t workers : {1u, 2u, 8u}) {
    SCOPED_TRACE(workers);
    auto result = prepare_sources_with_workers(inputs({"a.py", "b.py", "c.py", "d.py", "e.py"}),
                                               options_,
                                               workers,
                                               tree_.root(),
                                               KeepGoing::Yes);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->files.size(), 3u);
    EXPECT_EQ(result->files[0].path, tree_.path("a.py"));
    EXPECT_EQ(result->files[1].path, tree_.path("c.py"));
    EXPECT_EQ(result->files[2].path, tree_.path("e.py"));
    EXPECT_EQ(result->files[2].normalized, "e = 5\n");
    // Each error carries the shown absolute path inside its message, the root-relative path
    // separately, and the kind Read, listed in input order whatever the worker count.
    const std::vector<AppError> expected = {
        {"failed to read " + shown("b.py") + ": file is not valid UTF-8",
         "b.py",
         AppErrorKind::Read},
        {"failed to read " + shown("d.py") + ": " + kIsADirectory, "d.py", AppErrorKind::Read},
    };
    EXPECT_EQ(result->errors, expected);
  }
}

// Both b.py and c.py are directories; b.py comes first in input order and is the one reported,
// with either worker count.
TEST_F(PrepareTest, WithoutKeepGoingFirstFailureInInputOrderWins) {
  tree_.write("a.py", "a = 1\n");
  tree_.mkdir("b.py");
  tree_.mkdir("c.py");
  for (std::uint64_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    auto result =
        prepare_sources(inputs({"a.py", "b.py", "c.py"}), options_, workers, tree_.root());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code.message,
              "failed to read " + shown("b.py") + ": " + kIsADirectory);
    EXPECT_EQ(result.error().code.path, "b.py");
  }
}

TEST_F(PrepareTest, OwnTextIsNeverReadFromDiskAndOutsideRootHasNoPath) {
  tree_.mkdir("shadow.py");
  // Supplied text takes precedence over the file system: shadow.py is a directory on disk, yet
  // preparation succeeds with the given text.
  std::vector<SourceInput> list = {{tree_.path("shadow.py"), std::string("v = 1\n")}};
  auto result = prepare_sources(std::move(list), options_, 8, tree_.root());
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].normalized, "v = 1\n");

  TempTree other;
  other.mkdir("x.py");
  // A file outside the root still fails as a Read error, but it has no root-relative path to
  // report.
  auto outside = prepare_sources({{other.path("x.py"), std::nullopt}}, options_, 1, tree_.root());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().code.kind, AppErrorKind::Read);
  EXPECT_FALSE(outside.error().code.path.has_value());
}

TEST_F(PrepareTest, SinkTakesFilesInInputOrderWhateverIsClaimedFirst) {
  // The large file in the middle is claimed first; the sink still sees input order, and
  // without --keep-going exactly the files before the first failure.
  std::vector<const char*> names = {"a.py", "b.py", "big.py", "c.py", "d.py", "e.py"};
  // Twenty thousand lines make big.py far larger than every other input.
  std::string big;
  for (int i = 0; i < 20000; ++i) {
    big += "v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  }
  for (const char* name : names) {
    tree_.write(name, std::string(name) == "big.py" ? big : "x = 1\n");
  }
  // f.py is a directory and fails, so g.py after it must never reach the sink.
  tree_.mkdir("f.py");
  tree_.write("g.py", "g = 1\n");
  for (std::uint64_t workers : {1u, 3u, 8u}) {
    SCOPED_TRACE(workers);
    std::vector<std::string> taken;
    // The sink receives each prepared file in input order. With KeepGoing::No the run stops at
    // f.py, so only a.py through e.py are taken and the error names f.py.
    auto result = prepare_sources_in_order(
        inputs({"a.py", "b.py", "big.py", "c.py", "d.py", "e.py", "f.py", "g.py"}),
        options_,
        workers,
        tree_.root(),
        KeepGoing::No,
        PrepareMode::Analysis,
        SourceText::Keep,
        [&taken](engine::PreparedFile file) { taken.push_back(file.path.filename().string()); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code.path, "f.py");
    EXPECT_EQ(taken, (std::vector<std::string>(names.begin(), names.end())));
  }
}

TEST_F(PrepareTest, LargeInputsClaimedAheadOfTheirPlaceKeepOrderAndFailuresInOrder) {
  // Large inputs are claimed before smaller ones that stand ahead of them; a large failure
  // claimed early must not win over a smaller failure before it, and nothing is taken twice.
  std::string big;
  for (int i = 0; i < 20000; ++i) {
    big += "v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  }
  tree_.write("big.py", big);
  // big_bad.py is as large as big.py, so it is also claimed early, but it ends in bytes that are
  // not valid UTF-8 and fails.
  tree_.write("big_bad.py", big + "x = '\xff'\n");
  tree_.mkdir("dir.py");
  for (const char* name : {"a.py", "b.py", "c.py"}) {
    tree_.write(name, "x = 1\n");
  }
  struct Case {
    std::vector<const char*> names;
    std::vector<std::string> taken;   // with --keep-going
    std::vector<std::string> failed;  // with --keep-going, in input order
  };
  // A worked case: for a, dir, big_bad, b with keep-going, a and b are taken and dir.py then
  // big_bad.py are reported in input order. Without keep-going the error names dir.py, even though
  // big_bad.py may be claimed and fail first.
  const std::vector<Case> cases = {
      {{"a.py", "dir.py", "big_bad.py", "b.py"}, {"a.py", "b.py"}, {"dir.py", "big_bad.py"}},
      {{"big_bad.py", "a.py", "dir.py", "big.py"}, {"a.py", "big.py"}, {"big_bad.py", "dir.py"}},
      {{"a.py", "b.py", "c.py", "big.py", "dir.py", "big_bad.py"},
       {"a.py", "b.py", "c.py", "big.py"},
       {"dir.py", "big_bad.py"}},
  };
  for (const Case& c : cases) {
    for (std::uint64_t workers : {1u, 2u, 8u}) {
      SCOPED_TRACE(std::string(c.names.front()) + " first, workers " + std::to_string(workers));
      std::vector<SourceInput> list;
      for (const char* name : c.names) {
        list.push_back({tree_.path(name), std::nullopt});
      }
      std::vector<std::string> taken;
      auto sink = [&taken](engine::PreparedFile file) {
        taken.push_back(file.path.filename().string());
      };
      // With KeepGoing::Yes the call succeeds and returns the collected errors. SourceText::Drop
      // is passed because only file names are compared.
      auto collected = prepare_sources_in_order(list,
                                                options_,
                                                workers,
                                                tree_.root(),
                                                KeepGoing::Yes,
                                                PrepareMode::Analysis,
                                                SourceText::Drop,
                                                sink);
      ASSERT_TRUE(collected);
      EXPECT_EQ(taken, c.taken);
      std::vector<std::string> failed;
      for (const AppError& error : *collected) {
        failed.push_back(error.path.value_or(""));
      }
      EXPECT_EQ(failed, c.failed);

      taken.clear();
      auto stopped = prepare_sources_in_order(std::move(list),
                                              options_,
                                              workers,
                                              tree_.root(),
                                              KeepGoing::No,
                                              PrepareMode::Analysis,
                                              SourceText::Drop,
                                              sink);
      ASSERT_FALSE(stopped);
      EXPECT_EQ(stopped.error().code.path, c.failed.front());
      // The expected count is the number of inputs before the first failure, with dir.py never
      // counted. For example, the third case takes a, b, c and big before dir.py fails, which is 4
      // files.
      const auto before_failure =
          std::find(c.names.begin(), c.names.end(), c.failed.front()) - c.names.begin();
      EXPECT_EQ(taken.size(),
                static_cast<std::size_t>(std::count_if(
                    c.names.begin(), c.names.begin() + before_failure, [](const char* name) {
                      return std::string(name) != "dir.py";
                    })));
    }
  }
}

// Analysis removes the lines between the disable and enable markers from the normalized text and
// records no spans. Status preparation keeps those lines and records the region as one suppression
// span.
TEST_F(PrepareTest, AnalysisDropsSuppressedLinesAndStatusKeepsThemWithTheirSpans) {
  const std::string text = "a = 1\n# tawn: disable\nb = 2\n# tawn: enable\nc = 3\n";
  auto analysis = prepare_analysis_source({tree_.path("m.py"), text}, options_, tree_.root());
  ASSERT_TRUE(analysis);
  EXPECT_EQ(analysis->normalized.find("b = 2"), std::string::npos) << analysis->normalized;
  EXPECT_TRUE(analysis->suppression_spans.empty());

  auto status = prepare_status_source({tree_.path("m.py"), text}, options_, tree_.root());
  ASSERT_TRUE(status);
  EXPECT_NE(status->normalized.find("b = 2"), std::string::npos) << status->normalized;
  EXPECT_EQ(status->suppression_spans.size(), 1u);
}

}  // namespace
}  // namespace tawn::app
