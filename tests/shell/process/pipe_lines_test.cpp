// The line reader and writer of plug-in processes against a simulated pipe
// and clock: every wait moves the clock instead of sleeping.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>

#include "shell/process/pipe_lines.h"

namespace vell {
namespace {

// A program's output pipe: bytes arrive at given times; the program may end
// at a given time (its end of the pipe closes with it).
class SimulatedOutput final : public PipeSource {
 public:
  std::uint64_t now = 1000;
  std::deque<std::pair<std::uint64_t, std::string>> arrivals;  // (time, bytes)
  std::string pending;
  // The largest value stands for a program that runs on through the whole test.
  std::uint64_t exitTime = UINT64_MAX;
  bool peekFails = false;   // the pipe cannot be inspected although the program runs
  bool readFails = false;
  int peeks = 0;
  int reads = 0;
  std::size_t largestRead = 0;

  void arrive(std::uint64_t at, std::string bytes) { arrivals.emplace_back(at, std::move(bytes)); }
  bool exited() const { return now >= exitTime; }

  // Bytes still pending after the exit keep the pipe readable, as with a real pipe; it fails once
  // the program has ended and the rest is taken.
  bool peek(std::uint32_t& available) override {
    ++peeks;
    deliver();
    if (peekFails || (exited() && pending.empty())) return false;
    available = static_cast<std::uint32_t>(pending.size());
    return true;
  }
  std::size_t read(char* buffer, std::size_t count) override {
    ++reads;
    if (readFails) return 0;
    const std::size_t taken = count < pending.size() ? count : pending.size();
    pending.copy(buffer, taken);
    pending.erase(0, taken);
    if (taken > largestRead) largestRead = taken;
    return taken;
  }
  // Moves the clock to the exit or by `ms`, whichever comes first, and delivers what arrived by
  // then. Bytes written at the moment of the exit are therefore pending when this returns true.
  bool waitForExit(std::uint32_t ms) override {
    if (exited()) return true;
    now = exitTime < now + ms ? exitTime : now + ms;
    deliver();
    return exited();
  }
  std::uint64_t tickMs() override { return now; }

 private:
  // Looks at the front entry alone, so a test must queue its arrivals in order of time; an early
  // one behind a later one would be held back.
  void deliver() {
    while (!arrivals.empty() && arrivals.front().first <= now) {
      pending += arrivals.front().second;
      arrivals.pop_front();
    }
  }
};

// One reader with its pipe and buffer. The reader keeps bytes it has read ahead, so successive
// calls to read() on one ReadCase continue the same stream, and a test that needs a fresh start
// makes another.
struct ReadCase {
  SimulatedOutput pipe;
  PipeLineReader reader;
  // Filled with a byte other than zero, so that a '\0' found behind a line must have been written
  // by the reader.
  std::string buffer = std::string(32768, '\xAA');

  // The clock starts at 1000, which puts the deadline at 3000 unless a test changes it.
  ReadCase() { reader.deadline = pipe.now + 2000; }

  std::int32_t read(std::size_t capacity = 32768, KeepGoing keepGoing = nullptr, const void* argument = nullptr) {
    if (buffer.size() < capacity) buffer.resize(capacity);
    return readPipeLine(pipe, reader, buffer.data(), capacity, keepGoing, argument);
  }
  std::string line(std::int32_t length) const { return std::string(buffer.data(), static_cast<std::size_t>(length)); }
};

TEST(PipeLineReader, DropsTheCarriageReturnBeforeTheLineFeedOnly) {
  ReadCase test;
  // The first line keeps its inner '\r' and has 3 bytes; the second is a bare "\r\n" and gives
  // length 0, which is an empty line and not a failure.
  test.pipe.arrive(1000, "a\rb\r\n\r\n");
  std::int32_t length = test.read();
  ASSERT_EQ(length, 3);
  EXPECT_EQ(test.line(length), "a\rb");
  EXPECT_EQ(test.buffer[3], '\0');
  EXPECT_EQ(test.read(), 0);
}

TEST(PipeLineReader, ReadsALineOf32767BytesWholeAndRefusesOneByteMore) {
  ReadCase whole;
  whole.pipe.arrive(1000, std::string(32767, 'x') + "\n");
  EXPECT_EQ(whole.read(), 32767);
  EXPECT_LE(whole.pipe.largestRead, kPipeReadChunk);

  ReadCase longer;
  longer.pipe.arrive(1000, std::string(32768, 'x') + "\n");
  EXPECT_EQ(longer.read(), kReadFailed);

  // The carriage return counts before it is dropped.
  ReadCase withReturn;
  // 32766 bytes and the '\r' make 32767, just within the limit, and the result is 32766. With one
  // more 'x' the count is 32768 and the read fails, although the line without its '\r' would have
  // fitted.
  withReturn.pipe.arrive(1000, std::string(32766, 'x') + "\r\n");
  EXPECT_EQ(withReturn.read(), 32766);
  ReadCase longerWithReturn;
  longerWithReturn.pipe.arrive(1000, std::string(32767, 'x') + "\r\n");
  EXPECT_EQ(longerWithReturn.read(), kReadFailed);
}

// With a capacity of 4, "abc" and its '\0' fit exactly while "abcd" would need 5. A capacity of 0
// has no room even for the terminator of an empty line.
TEST(PipeLineReader, ALineMustLeaveRoomForItsTerminator) {
  ReadCase test;
  test.pipe.arrive(1000, "abcd\nabc\n");
  EXPECT_EQ(test.read(4), kReadFailed);
  ReadCase fits;
  fits.pipe.arrive(1000, "abc\n");
  EXPECT_EQ(fits.read(4), 3);
  ReadCase none;
  none.pipe.arrive(1000, "\n");
  EXPECT_EQ(none.read(0), kReadFailed);
}

TEST(PipeLineReader, ASecondLineOfTheSameBurstComesWithoutTouchingThePipe) {
  ReadCase test;
  test.pipe.arrive(1000, "one\ntwo\n");
  ASSERT_EQ(test.read(), 3);
  // Both lines came in with the first read, so the counters must stand still while the second is
  // served from the reader's own bytes.
  const int peeks = test.pipe.peeks;
  const int reads = test.pipe.reads;
  ASSERT_EQ(test.read(), 3);
  EXPECT_EQ(test.line(3), "two");
  EXPECT_EQ(test.pipe.peeks, peeks);
  EXPECT_EQ(test.pipe.reads, reads);
}

TEST(PipeLineReader, TheLastLineOfAnEndedProgramIsStillReturnedThenThePipeIsClosed) {
  ReadCase test;
  test.pipe.arrive(1000, "last\n");
  // The program has ended before the first look, yet its 5 pending bytes must come out before the
  // closed pipe is reported.
  test.pipe.exitTime = 1000;
  EXPECT_EQ(test.read(), 4);
  EXPECT_EQ(test.read(), kReadPipeClosed);
}

TEST(PipeLineReader, BytesWrittenJustBeforeTheEndAreReadAfterTheWait) {
  ReadCase test;
  // The first look at 1000 finds an empty pipe, and the wait that reaches 1005 reports the exit
  // with "late\n" just delivered. A reader that took the exit for the end of the output would lose
  // this line.
  test.pipe.arrive(1005, "late\n");
  test.pipe.exitTime = 1005;
  EXPECT_EQ(test.read(), 4);
  EXPECT_EQ(test.read(), kReadPipeClosed);
}

TEST(PipeLineReader, AProgramThatNeverWritesStopsAtTheDeadlineAtMostOneWaitLate) {
  ReadCase test;
  EXPECT_EQ(test.read(), kReadStopped);
  EXPECT_GE(test.pipe.now, test.reader.deadline);
  EXPECT_LT(test.pipe.now, test.reader.deadline + kEmptyPipeWaitMs);
  // Once past the deadline nothing is looked at.
  const int peeks = test.pipe.peeks;
  EXPECT_EQ(test.read(), kReadStopped);
  EXPECT_EQ(test.pipe.peeks, peeks);
}

TEST(PipeLineReader, TheDeadlineAlsoEndsALineThatKeepsComing) {
  ReadCase test;
  test.pipe.arrive(1000, "partial");
  // Bytes that arrive at 2990 must not extend the deadline of 3000; the line feed at 4000 comes
  // too late, and the partial line is not returned.
  test.pipe.arrive(2990, "ly there");
  test.pipe.arrive(4000, "\n");
  EXPECT_EQ(test.read(), kReadStopped);
  EXPECT_LT(test.pipe.now, test.reader.deadline + kEmptyPipeWaitMs);
}

bool stopAfter(const void* argument) {
  // The counter travels as a const pointer through the reader's callback argument. Writing to it
  // is allowed because the tests pass the address of a plain int. A count of 3 permits three looks
  // and refuses the fourth; a count of 0 refuses the first.
  int& remaining = *static_cast<int*>(const_cast<void*>(argument));
  return remaining-- > 0;
}

TEST(PipeLineReader, TheCallerStopsTheReadBetweenLooksAtThePipe) {
  // A line already read ahead needs no permission; an empty buffer does.
  ReadCase test;
  test.pipe.arrive(1000, "one\ntwo\nthr");
  ASSERT_EQ(test.read(), 3);
  int noLooks = 0;
  ASSERT_EQ(test.read(32768, stopAfter, &noLooks), 3);
  const int peeks = test.pipe.peeks;
  // "thr" is left without its line feed, so this read would have to look at the pipe again, and
  // the refusal comes before that look.
  EXPECT_EQ(test.read(32768, stopAfter, &noLooks), kReadStopped);
  EXPECT_EQ(test.pipe.peeks, peeks);

  int threeLooks = 3;
  ReadCase waiting;
  EXPECT_EQ(waiting.read(32768, stopAfter, &threeLooks), kReadStopped);
  EXPECT_EQ(waiting.pipe.peeks, 3);
  // Each permitted look found nothing and was followed by one wait, so the clock has moved by
  // three waits when the fourth question is refused.
  EXPECT_EQ(waiting.pipe.now, 1000 + 3 * kEmptyPipeWaitMs);
}

TEST(PipeLineReader, BadBytesAndFailuresOfThePipe) {
  ReadCase nul;
  // The explicit length 4 keeps the bytes after the '\0'; built from the literal alone, the string
  // would end at "a".
  nul.pipe.arrive(1000, std::string("a\0b\n", 4));
  EXPECT_EQ(nul.read(), kReadFailed);

  ReadCase failedRead;
  failedRead.pipe.arrive(1000, "abc\n");
  failedRead.pipe.readFails = true;
  EXPECT_EQ(failedRead.read(), kReadFailed);

  // A pipe that cannot be inspected: closed when the program ends within
  // 10 ms, a failure while it runs on.
  ReadCase running;
  running.pipe.peekFails = true;
  EXPECT_EQ(running.read(), kReadFailed);
  EXPECT_EQ(running.pipe.now, 1000 + kFailedPeekWaitMs);
  ReadCase ending;
  ending.pipe.peekFails = true;
  // An exit at the very end of the wait still counts as within it, since exited() compares with
  // >=.
  ending.pipe.exitTime = 1000 + kFailedPeekWaitMs;
  EXPECT_EQ(ending.read(), kReadPipeClosed);
}

TEST(PipeLineReader, LongLinesAreReadInChunksOfTheBuffer) {
  ReadCase test;
  test.pipe.arrive(1000, std::string(10000, 'y') + "\n");
  EXPECT_EQ(test.read(), 10000);
  // All 10001 bytes are pending at the first look, so it is the reader's chunk size and not the
  // pipe that splits them into three reads.
  EXPECT_EQ(test.pipe.reads, 3);
  EXPECT_EQ(test.pipe.largestRead, kPipeReadChunk);
}

// A program's input pipe that takes a given number of bytes per call.
class SimulatedInput final : public PipeSink {
 public:
  std::uint64_t now = 1000;
  std::size_t room = SIZE_MAX;      // bytes the pipe takes in all
  std::size_t perWrite = SIZE_MAX;  // bytes one call takes at most
  bool broken = false;
  std::string received;
  int pauses = 0;

  // Takes the smallest of `count`, `perWrite` and the room left. A full pipe is no failure here:
  // it returns true with `written` 0, and the writer has to tell that from a broken pipe, which
  // returns false.
  bool writeAvailable(const char* bytes, std::size_t count, std::size_t& written) override {
    if (broken) return false;
    std::size_t take = count < perWrite ? count : perWrite;
    if (take > room) take = room;
    received.append(bytes, take);
    room -= take;
    written = take;
    return true;
  }
  void waitForRoom() override {
    ++pauses;
    now += 2;
  }
  std::uint64_t tickMs() override { return now; }
};

TEST(PipeLineWriter, WritesTheWholeLineAlsoInPieces) {
  SimulatedInput whole;
  EXPECT_TRUE(writePipeLine(whole, "{\"a\":1}\n", 3000));
  EXPECT_EQ(whole.received, "{\"a\":1}\n");

  SimulatedInput pieces;
  pieces.perWrite = 100;
  // 32767 bytes at 100 a call take 328 calls. Each call makes progress, so the writer has no
  // reason to pause between them.
  const std::string line = std::string(32766, 'z') + "\n";
  EXPECT_TRUE(writePipeLine(pieces, line, 3000));
  EXPECT_EQ(pieces.received, line);
  EXPECT_EQ(pieces.pauses, 0);
}

TEST(PipeLineWriter, AFullPipeFailsTheWriteAtTheDeadlineInsteadOfWaiting) {
  SimulatedInput full;
  full.room = 10;
  EXPECT_FALSE(writePipeLine(full, std::string(100, 'q') + "\n", 1050));
  EXPECT_EQ(full.received.size(), 10u);
  EXPECT_GE(full.now, 1050u);
  // Each pause moves the clock by 2 ms, so the bound allows at most one pause beyond the deadline
  // of 1050.
  EXPECT_LE(full.now, 1052u);
}

TEST(PipeLineWriter, RefusesEmptyAndOverlongLinesLateWritesAndBrokenPipes) {
  SimulatedInput sink;
  EXPECT_FALSE(writePipeLine(sink, "", 3000));
  EXPECT_FALSE(writePipeLine(sink, std::string(32768, 'x'), 3000));
  EXPECT_TRUE(writePipeLine(sink, std::string(32766, 'x') + "\n", 3000));
  // Emptied so that the check after the late write shows that not one byte of it reached the pipe.
  sink.received.clear();
  // A deadline equal to the current time of 1000 already counts as passed.
  EXPECT_FALSE(writePipeLine(sink, "late\n", 1000));
  EXPECT_EQ(sink.received, "");
  sink.broken = true;
  EXPECT_FALSE(writePipeLine(sink, "x\n", 3000));
}

}  // namespace
}  // namespace vell
