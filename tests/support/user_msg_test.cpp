//===- user_msg_test.cpp - Severities, wrapping and the error limit --------===//

#include "support/user_msg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

struct Output {
  std::string out;
  std::string err;
};

// What f printed on standard output and standard error.
Output capture(const std::function<void()> &f) {
  // Both streams are captured before f runs and flushed before they are read back, so output that
  // f left in the stdio buffers lands in the captured text instead of showing up after the capture
  // ends.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  f();
  fflush(stdout);
  fflush(stderr);
  Output o;
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

TEST(UserMsg, EachSeverityHasItsPrefixAndStream) {
  struct Case {
    unsigned severity;
    bool on_stdout;
    const char *prefix;
    bool counts;
  };
  // Severities that fall between the named ones share the lower one's prefix: 32, 36 and 37 all
  // print as a warning. Only 48 and 79 add to the error count. Debug and remark go to standard
  // output and the rest go to standard error.
  const Case cases[] = {
      {0, true, ">>   debug: ", false},
      {16, true, ">>  remark: ", false},
      {32, false, ">> warning: ", false},
      {36, false, ">> warning: ", false},
      {37, false, ">> warning: ", false},
      {48, false, ">>   error: ", true},
      {64, false, ">>   usage: ", false},
      {79, false, ">> application error: ", true},
  };
  for (const Case &c : cases) {
    USER_MSG sink;
    // Threshold 0 lets every severity through, including debug at 0.
    sink.set_threshold(0);
    Output o = capture([&] { sink.report_message(c.severity, "text %d", 7); });
    std::string line = std::string(c.prefix) + "text 7\n";
    // Exactly one stream gets the line and the other must stay empty.
    EXPECT_EQ(o.out, c.on_stdout ? line : "") << c.severity;
    EXPECT_EQ(o.err, c.on_stdout ? "" : line) << c.severity;
    EXPECT_EQ(sink.get_error_count(), c.counts ? 1 : 0) << c.severity;
  }
}

TEST(UserMsg, DefaultThresholdDropsDebugAndPrintsRemarks) {
  USER_MSG sink;
  // The default of 16 is the remark severity from the table above, so debug at 0 is dropped and
  // remarks print.
  EXPECT_EQ(sink.get_threshold(), 16);
  Output o = capture([&] {
    sink.debug("hidden");
    sink.remark("shown %s", "here");
  });
  EXPECT_EQ(o.out, ">>  remark: shown here\n");
  EXPECT_EQ(o.err, "");
}

TEST(UserMsg, WarningLevelSetsTheThreshold) {
  USER_MSG sink;
  sink.set_warning_level(3);
  // Level 3 gives threshold 34, and the threshold-level case below reports level 0 as 31, so each
  // level adds to 31. Warnings 1 and 2 fall below it, 3 and 5 pass, and the remark at 16 is
  // dropped.
  EXPECT_EQ(sink.get_threshold(), 34);
  Output o = capture([&] {
    sink.warning(1, "one");
    sink.warning(2, "two");
    sink.warning(3, "three");
    sink.warning(5, "five");
    sink.remark("remark");
  });
  EXPECT_EQ(o.err, ">> warning: three\n>> warning: five\n");
  EXPECT_EQ(o.out, "");
}

TEST(UserMsg, ContinuationFollowsThePreviousMessage) {
  USER_MSG sink;
  // A continuation has no severity of its own. It is dropped or printed as the message before it
  // was, and goes to that message's stream.
  Output dropped = capture([&] {
    sink.debug("hidden");
    sink.continuation("also hidden");
  });
  EXPECT_EQ(dropped.out, "");
  EXPECT_EQ(dropped.err, "");

  Output printed = capture([&] {
    sink.error("first");
    sink.continuation("second %d", 2);
  });
  // The continuation is indented by 12 blanks, the width of ">>   error: ".
  EXPECT_EQ(printed.err, ">>   error: first\n            second 2\n");
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(sink.get_error_count(), 1); // the continuation is not counted

  Output remark = capture([&] {
    sink.remark("r");
    sink.continuation("c");
  });
  EXPECT_EQ(remark.out, ">>  remark: r\n            c\n");
}

TEST(UserMsg, LongLinesWrapAtBlanksIndentedByThePrefix) {
  std::string words;
  // The loop builds 15 words, message01 to message15, each 9 characters long and joined by single
  // blanks.
  for (int i = 1; i <= 15; ++i)
    words += (i > 1 ? " message" : "message") + std::string(i < 10 ? "0" : "") +
             std::to_string(i);
  const std::string indent(12, ' ');
  struct Case {
    const char *what;
    std::string text;
    std::string expected;
  };
  // The line limit is 78 columns. A 12-column prefix plus 66 characters is 78, which fits. A
  // prefix plus 60 characters, a blank and 6 more is 79, so it breaks at that blank. Six words
  // take 12 + 54 + 5 = 71 columns, and a seventh would reach 81.
  const Case cases[] = {
      {"fits in 78", std::string(66, 'x'), ">>   error: " + std::string(66, 'x') + "\n"},
      {"79 breaks at the last blank", std::string(60, 'x') + " yyyyyy",
       ">>   error: " + std::string(60, 'x') + "\n" + indent + "yyyyyy\n"},
      {"six words a line",
       words,
       ">>   error: message01 message02 message03 message04 message05 message06\n" +
           indent + "message07 message08 message09 message10 message11 message12\n" +
           indent + "message13 message14 message15\n"},
      // A word longer than a line is never cut; the only blank before it is
      // the prefix's own.
      {"unbreakable word", std::string(100, 'z'),
       ">>   error:\n" + indent + std::string(100, 'z') + "\n"},
  };
  for (const Case &c : cases) {
    USER_MSG sink;
    // The text goes through "%s" so that nothing in it is read as a format.
    Output o = capture([&] { sink.error("%s", c.text.c_str()); });
    EXPECT_EQ(o.err, c.expected) << c.what;
  }
}

TEST(UserMsg, ApplicationErrorIndentsByItsLongerPrefix) {
  USER_MSG sink;
  // The prefix ">> application error: " is 22 columns wide. 22 + 50 + 1 + 20 = 93 exceeds 78, so
  // the b's go to a line indented by 22 blanks.
  std::string text = std::string(50, 'a') + " " + std::string(20, 'b');
  Output o = capture([&] { sink.application_error("%s", text.c_str()); });
  EXPECT_EQ(o.err, ">> application error: " + std::string(50, 'a') + "\n" +
                       std::string(22, ' ') + std::string(20, 'b') + "\n");
}

TEST(UserMsg, MessageFillingTheBufferExactlyIsPrinted) {
  USER_MSG sink;
  // The prefix's 12 bytes plus this text make exactly 4095 bytes. One byte more is the overflow
  // case in the handler-less test below.
  const std::string text(4095 - 12, 'm');
  Output o = capture([&] { sink.error("%s", text.c_str()); });
  EXPECT_EQ(o.err, ">>   error:\n" + std::string(12, ' ') + text + "\n");
}

TEST(UserMsg, AccessorReturnsOneInstance) {
  // Each call returns the same non-null pointer.
  EXPECT_NE(user_msg(), nullptr);
  EXPECT_EQ(user_msg(), user_msg());
}

// Without a handler (a library user) the sink prints what would end the run
// and returns; the caller carries the failure up.
TEST(UserMsg, WithoutAHandlerTheRunGoesOn) {
  struct Case {
    const char *what;
    std::function<void(USER_MSG &)> call;
    const char *expected;
  };
  // Each case must print its single line and then return, which the "returned" written after the
  // call proves.
  const Case cases[] = {
      {"fatal", [](USER_MSG &s) { s.fatal("cannot go on: %s", "disk"); },
       ">> fatal error: cannot go on: disk\n"},
      {"internal", [](USER_MSG &s) { s.internal_error("DATA_MAP::seek", "offset %d", 9); },
       ">> internal error: DATA_MAP::seek: offset 9\n"},
      // The place is text, not a format.
      {"place", [](USER_MSG &s) { s.internal_error("100%s", "x"); },
       ">> internal error: 100%s: x\n"},
      {"severity", [](USER_MSG &s) { s.report_message(50, "x"); },
       ">> internal error: USER_MSG::message:  invalid error severity 50\n"},
      {"warning level", [](USER_MSG &s) { s.warning(6, "x"); },
       ">> internal error: invalid warning level 6\n"},
      {"threshold level", [](USER_MSG &s) { s.set_warning_level(0); },
       ">> internal error: invalid warning level 31\n"},
      {"overflow",
       [](USER_MSG &s) { s.error("%s", std::string(4095 - 12 + 1, 'm').c_str()); },
       ">> internal error: USER_MSG::message:  attempt to generate a message "
       "> 4095 bytes, which would result in a buffer overflow; terminating "
       "program.\n"},
  };
  for (const Case &c : cases) {
    // A fresh sink per case, so one case's threshold or count cannot leak into the next.
    USER_MSG sink;
    Output o = capture([&] {
      c.call(sink);
      fputs("returned\n", stderr);
    });
    EXPECT_EQ(o.err, std::string(c.expected) + "returned\n") << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_EQ(sink.get_threshold(), 16) << c.what; // a bad level changes nothing
  }
}

TEST(UserMsg, ErrorLimitIsSaidAfterTheLastCountedMessage) {
  USER_MSG sink;
  Output before = capture([&] {
    // 99 errors stay below the default limit. The 100th prints its own line first and then the
    // limit notice.
    for (int i = 1; i <= 99; ++i)
      sink.error("e%d", i);
  });
  EXPECT_EQ(before.err.find("too many"), std::string::npos);
  Output last = capture([&] { sink.error("e100"); });
  EXPECT_EQ(last.err, ">>   error: e100\ntoo many errors; aborting\n");

  USER_MSG limited;
  // With a limit of 2, the warning is not counted, while the error and the application error are.
  // The second of those brings the notice.
  limited.set_error_limit(2);
  Output two = capture([&] {
    limited.warning(1, "not counted");
    limited.error("one");
    limited.application_error("two");
  });
  EXPECT_EQ(two.err, ">> warning: not counted\n>>   error: one\n"
                     ">> application error: two\ntoo many errors; aborting\n");
}

// USER_MSG::message with abort_on_exit, as no shorthand of the sink calls it.
void message_asking_abort(USER_MSG &sink, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The arguments come before the format here, and the trailing true is the abort_on_exit flag
  // that the handler receives.
  sink.message(USER_MSG::kFatal, arguments, format, true);
  va_end(arguments);
}

// Whatever means the run must end reaches the installed handler once the
// message is out, asking for abort() only where the message did.
TEST(UserMsg, TheHandlerIsToldWhenTheRunMustEnd) {
  // The handler is a lambda with no capture, so the record it appends to must be static for the
  // lambda to reach it.
  static std::string told;
  USER_MSG sink;
  // set_end_handler returns the handler it replaces: null on a new sink, and the installed lambda
  // when it is cleared at the end.
  EXPECT_EQ(sink.set_end_handler([](bool abort_on_exit) { told += abort_on_exit ? 'A' : 'E'; }),
            nullptr);
  // A limit of 2 makes the second error, "limit", the one that reaches it.
  sink.set_error_limit(2);
  capture([&] {
    sink.error("counted");         // below the limit: no end
    sink.usage("usage");           // not an error: no end
    sink.fatal("f");               // E
    sink.internal_error("w", "i"); // E
    sink.report_message(50, "x");  // E
    sink.error("limit");           // E
    message_asking_abort(sink, "aborting");                   // A
  });
  EXPECT_EQ(told, "EEEEA");
  EXPECT_NE(sink.set_end_handler(nullptr), nullptr);
}

} // namespace
