//===- of_model_test.cpp - States, messages and the symbol model ----------===//

#include "ofe/elf/elf_file.h"
#include "ofe/elf/elf_symbol.h"
#include "ofe/elf/elf_symbol_table.h"
#include "ofe/oalloc.h"
#include "ofe/of_section.h"
#include "ofe/of_section_table.h"
#include "ofe/of_string_table.h"
#include "support/data_map.h"
#include "support/memory.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace OFE;

namespace {

// An ELF file built in memory: it receives the messages of the objects the
// tests make.
std::unique_ptr<OBJECT_FILE> memory_file(uint32_t machine = 0) {
  // Tests the model shared by every object file. It covers the state machine that moves objects
  // through open, locked, formatted and saved; status reporting, which keeps one pending message
  // per file; file setters; symbols and their table; the OALLOC pool; and string-table lookups.
  // memory_file gives an in-memory ELF file that receives the messages. Stepper records each step
  // hook it is asked to run, and StatefulFile lets a test set the owning file's own state. Failing
  // calls return -1 and leave a status code and text on the file, which the tests compare exactly.
  OF_FILE_DESCRIPTOR d;
  d.format = OF_FORMAT_ELF;
  d.machine = machine;
  return std::unique_ptr<OBJECT_FILE>(OBJECT_FILE::create_from_descriptor(d, nullptr));
}

// A state machine whose steps are recorded and fail at a chosen target.
class Stepper : public OF_STATE_MACHINE {
public:
  using OF_STATE_MACHINE::OF_STATE_MACHINE;
  // Records the target of every forward step and fails only the step into fail_at, so a test can
  // see how far progress_to got.
  int progress_step(int32_t target) override {
    steps.push_back(target);
    return target == fail_at ? -1 : 0;
  }
  // A revert is recorded as the negated target, so a revert to open (0) is recorded as 0.
  int revert_step(int32_t target) override {
    steps.push_back(-target);
    return revert_fails ? -1 : 0;
  }
  // Sets the state directly, bypassing the hooks, so a case can start from any state, even an
  // unnamed one such as 5.
  void force_state(int32_t s) { state_ = s; }
  std::vector<int32_t> steps;
  int32_t fail_at = -1;
  bool revert_fails = false;
};

} // namespace

// Numbers outside 0 to 3, negative ones included, are named "unknown".
TEST(OfStateMachine, StateNames) {
  EXPECT_STREQ(OF_STATE_MACHINE::state_name(0), "open");
  EXPECT_STREQ(OF_STATE_MACHINE::state_name(1), "locked");
  EXPECT_STREQ(OF_STATE_MACHINE::state_name(2), "formatted");
  EXPECT_STREQ(OF_STATE_MACHINE::state_name(3), "saved");
  EXPECT_STREQ(OF_STATE_MACHINE::state_name(5), "unknown");
  EXPECT_STREQ(OF_STATE_MACHINE::state_name(-1), "unknown");
}

// From open, progress_to(formatted) runs the step to locked (1) and then to formatted (2). Asking
// again for the state already held runs no step and reports nothing.
TEST(OfStateMachine, ProgressStepsOneStateAtATime) {
  auto file = memory_file();
  Stepper s(file.get());
  EXPECT_EQ(s.progress_to(OF_STATE_FORMATTED), 0);
  EXPECT_EQ(s.steps, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(s.get_state(), OF_STATE_FORMATTED);
  EXPECT_EQ(s.progress_to(OF_STATE_FORMATTED), 0);
  EXPECT_EQ(s.steps.size(), 2u);
  EXPECT_EQ(file->get_status(), 0u);
}

// Step 1 succeeds and step 2 fails, yet the state ends at open with no revert step recorded. The
// message names the state reached (locked) and the target of the failed step (formatted).
TEST(OfStateMachine, FailedStepLeavesTheStateAndReportsBothNames) {
  auto file = memory_file();
  Stepper s(file.get());
  s.fail_at = 2;
  EXPECT_EQ(s.progress_to(OF_STATE_FORMATTED), -1);
  EXPECT_EQ(s.steps, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(s.get_state(), OF_STATE_OPEN);
  EXPECT_EQ(file->get_status(), 7u);
  EXPECT_STREQ(file->get_status_text(),
               "an error was encountered while progressing an OBJECT_FILE object from the locked "
               "to the formatted state");
}

// Each case forces a state, makes one wrong request, and checks that it returns -1 without moving
// the state. Going the wrong way or falling outside the required range gives status 5 and a text
// ending in a space. A failing revert hook gives 7 and names both ends of the revert.
TEST(OfStateMachine, MessagesOfWrongDirectionsAndStates) {
  struct Case {
    const char *what;
    int32_t state;
    int (*act)(Stepper &);
    uint32_t status;
    const char *text;
  } cases[] = {
      {"progress down", 3, [](Stepper &s) { return s.progress_to(1); }, 5,
       "this OBJECT_FILE object is currently in the saved state, and cannot revert to the "
       "locked state to perform the requested operation "},
      {"revert up", 1, [](Stepper &s) { return s.revert_to(2); }, 5,
       "this OBJECT_FILE object is currently in the locked state, and must be in at least the "
       "formatted state to perform the requested operation "},
      {"failed revert", 3,
       [](Stepper &s) {
         s.revert_fails = true;
         return s.revert_to(0);
       },
       7, "an error was encountered while reverting an OBJECT_FILE object from the saved to the "
          "open state"},
      {"at most, from an unknown state", 5, [](Stepper &s) { return s.require_at_most(0); }, 5,
       "this OBJECT_FILE object is currently in the unknown state, and must be in at most the "
       "open state to perform the requested operation "},
      {"at least", 0, [](Stepper &s) { return s.require_at_least(3); }, 5,
       "this OBJECT_FILE object is currently in the open state, and must be in at least the "
       "saved state to perform the requested operation "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto file = memory_file();
    Stepper s(file.get());
    s.force_state(c.state);
    EXPECT_EQ(c.act(s), -1);
    EXPECT_EQ(s.get_state(), c.state);
    EXPECT_EQ(file->get_status(), c.status);
    EXPECT_STREQ(file->get_status_text(), c.text);
  }
}

// A revert from saved to open takes a single revert_step with target 0, not one per state, so
// steps holds just 0.
TEST(OfStateMachine, RevertInOneStepAndEffectiveState) {
  auto file = memory_file();
  Stepper s(file.get());
  s.force_state(OF_STATE_SAVED);
  EXPECT_EQ(s.revert_to(OF_STATE_OPEN), 0);
  EXPECT_EQ(s.steps, (std::vector<int32_t>{0}));
  EXPECT_EQ(s.get_state(), OF_STATE_OPEN);
  EXPECT_EQ(s.require_at_most(OF_STATE_OPEN), 0);
}

namespace {
// An ELF file whose own state a test may set.
class StatefulFile : public ELF_FILE {
public:
  // Built straight from a default descriptor, bypassing the factory, so the test can reach state_.
  StatefulFile() : ELF_FILE(OF_FILE_DESCRIPTOR()) {}
  void force_state(int32_t s) { state_ = s; }
};
} // namespace

// A sub-object's effective state is the higher of its own and its file's. The Stepper is still
// open, but with the file formatted it counts as formatted and fails require_at_most(locked).
// set_entry fails the same check on the file, leaves the entry at 0 and sets status 5.
TEST(OfStateMachine, OwnersStateCountsWhenHigher) {
  StatefulFile file;
  Stepper s(&file);
  file.force_state(OF_STATE_FORMATTED);
  EXPECT_EQ(s.get_effective_state(), OF_STATE_FORMATTED);
  EXPECT_EQ(s.require_at_most(OF_STATE_LOCKED), -1);
  EXPECT_STREQ(file.get_status_text(),
               "this OBJECT_FILE object is currently in the formatted state, and must be in at "
               "most the locked state to perform the requested operation ");
  // Setters of symbols and the file need at most "locked".
  file.clear_status();
  EXPECT_EQ(file.set_entry(4), -1);
  EXPECT_EQ(file.get_entry(), 0u);
  EXPECT_EQ(file.get_status(), 5u);
}

// An in-memory file refuses progress_to(locked) with status 7 and stays open, while check_writable
// still returns 0.
TEST(OfStateMachine, ReadingObjectsCannotBePreparedForWriting) {
  auto file = memory_file();
  EXPECT_EQ(file->progress_to(OF_STATE_LOCKED), -1);
  EXPECT_EQ(file->get_state(), OF_STATE_OPEN);
  EXPECT_EQ(file->get_status(), 7u);
  EXPECT_EQ(file->check_writable(), 0);
}

// Each case reports two messages and checks which one the file keeps. A pending 4 gives way to 7
// but not to 6. A pending 8 gives way to 7 and 9 but not to 4, 6 or another 8. A pending 5 stays
// against 7.
TEST(OfReport, LaterMessagesReplaceOnlyMildOnes) {
  struct Case {
    uint32_t pending, incoming;
    bool replaced;
  } cases[] = {
      {5, 7, false}, {4, 7, true},  {4, 6, false}, {6, 4, false}, {6, 5, true},
      {8, 4, false}, {8, 6, false}, {8, 8, false}, {8, 7, true},  {8, 9, true},
      {2, 4, false}, {3, 3, false}, {7, 5, false}, {9, 4, false}, {1, 7, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pending << " then " << c.incoming);
    auto file = memory_file();
    // The text is formatted printf-style, so "first %d" with 1 is kept as "first 1".
    file->report(c.pending, "first %d", 1);
    file->report(c.incoming, "second");
    EXPECT_EQ(file->get_status(), c.replaced ? c.incoming : c.pending);
    EXPECT_STREQ(file->get_status_text(), c.replaced ? "second" : "first 1");
  }
}

// Each new report first replays the pending message to the callback, then passes on its own if it
// takes the pending place. Trace: 4 is heard once; 5 replays "4:mild" and is heard; 7 replays
// "5:misuse" and is dropped, because a pending 5 is not replaced by 7. clear_status then resets
// the code to 0 and the text to empty.
TEST(OfReport, CallbackHearsThePendingMessageAgainBeforeEachNewOne) {
  static std::vector<std::string> heard;
  heard.clear();
  auto file = memory_file();
  file->set_callback([](OBJECT_FILE *, uint32_t status, const char *text) {
    heard.push_back(std::to_string(status) + ":" + text);
  });
  file->report(4, "mild");
  file->report(5, "misuse");
  file->report(7, "dropped");
  EXPECT_EQ(heard, (std::vector<std::string>{"4:mild", "4:mild", "5:misuse", "5:misuse"}));
  file->clear_status();
  EXPECT_EQ(file->get_status(), 0u);
  EXPECT_STREQ(file->get_status_text(), "");
}

TEST(OfReport, TextIsCutAt4095Characters) {
  auto file = memory_file();
  std::string long_text(5000, 'x');
  // A formatted text of 5000 characters is cut, not refused, leaving 4095 in the status text.
  file->report(5, "%s", long_text.c_str());
  EXPECT_EQ(std::string(file->get_status_text()).size(), 4095u);
}

// A report on b leaves a's text untouched, so each file holds its own message.
TEST(OfReport, MessagesOfTwoObjectsStaySeparate) {
  auto a = memory_file();
  auto b = memory_file();
  a->report(5, "about a");
  b->report(5, "about b");
  EXPECT_STREQ(a->get_status_text(), "about a");
}

// A file made from a descriptor was not read from an input file, so get_file_data has nothing to
// map and fails with status 7.
TEST(OfReport, FileDataWithoutAnInputFile) {
  auto file = memory_file();
  DATA_MAP map;
  EXPECT_EQ(file->get_file_data(map, 0, 10), -1);
  EXPECT_EQ(file->get_status(), 7u);
  EXPECT_STREQ(file->get_status_text(), "illegal call to OBJECT_FILE::get_file_data() when the "
                                        "OBJECT_FILE object was not read from an input file");
}

// A rejected value does not keep the old one. After set_file_type(9) fails, the type reads 0, not
// 3, and after set_byte_order(3) fails, the order reads 0, not 2.
TEST(OfFileSettings, SettersValidate) {
  auto file = memory_file();
  EXPECT_EQ(file->set_file_type(3), 0);
  EXPECT_EQ(file->get_file_type(), 3u);
  EXPECT_EQ(file->set_file_type(9), -1);
  EXPECT_EQ(file->get_file_type(), 0u);
  EXPECT_STREQ(file->get_status_text(), "invalid file type");
  file->clear_status();
  EXPECT_EQ(file->set_byte_order(2), 0);
  EXPECT_EQ(file->get_byte_order(), 2u);
  EXPECT_EQ(file->set_byte_order(3), -1);
  EXPECT_EQ(file->get_byte_order(), 0u);
  EXPECT_STREQ(file->get_status_text(), "invalid endian setting");
  EXPECT_FALSE(file->has_entry());
  EXPECT_EQ(file->set_entry(0x100), 0);
  EXPECT_TRUE(file->has_entry());
}

// --- Symbols -------------------------------------------------------------------

namespace {

// Members initialise in declaration order, so file exists before table is taken from it. Each
// fixture has its own in-memory file.
struct SymbolFixture {
  std::unique_ptr<OBJECT_FILE> file = memory_file();
  OF_SYMBOL_TABLE *table = file->get_symbol_table();
};

} // namespace

// The first add_symbol also creates the nameless symbol 0. One addition therefore makes the count
// 2 and puts alpha at index 1, and index 2 is past the end, giving null. find_symbol with 2 as
// second argument misses alpha, which sits at index 1.
TEST(OfSymbols, AddedSymbolsFollowTheNullSymbol) {
  SymbolFixture f;
  ASSERT_NE(f.table, nullptr);
  EXPECT_EQ(f.table->get_num_symbols(), 0u);
  OF_SYMBOL *s = f.table->add_symbol("alpha");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(f.table->get_num_symbols(), 2u);
  EXPECT_EQ(s->get_index(), 1u);
  EXPECT_STREQ(s->name, "alpha");
  EXPECT_EQ(f.table->get_symbol(0)->name, nullptr);
  EXPECT_EQ(f.table->get_symbol(2), nullptr);
  EXPECT_EQ(f.table->find_symbol("alpha"), s);
  EXPECT_EQ(f.table->find_symbol("alpha", 2), nullptr);
  EXPECT_EQ(f.table->find_symbol("beta"), nullptr);
  // A symbol without a name matches "".
  EXPECT_EQ(f.table->find_symbol(""), f.table->get_symbol(0));
}

// The cases run in order on one symbol, each starting from the kind the previous one left.
// set_kind accepts 3 and 4 but refuses 2, which only set_section_id gives, and refuses 9 without
// changing the kind. After set_kind(1), set_forced_defined(true) makes the kind 2 again. The
// status is cleared before each case so only its own message is compared.
TEST(OfSymbols, KindBindingAndSectionSetters) {
  SymbolFixture f;
  OF_SYMBOL *s = f.table->add_symbol("x");
  struct Case {
    int (*set)(OF_SYMBOL *);
    int result;
    uint32_t kind;
    const char *message; // null: none
  } cases[] = {
      {[](OF_SYMBOL *s) { return s->set_kind(3); }, 0, 3, nullptr},
      {[](OF_SYMBOL *s) { return s->set_kind(4); }, 0, 4, nullptr},
      {[](OF_SYMBOL *s) { return s->set_kind(2); }, -1, 4,
       "To mark a symbol as being defined, you must use set_section_id() to set its section "
       "reference"},
      {[](OF_SYMBOL *s) { return s->set_kind(9); }, -1, 4, "Invalid symbol kind 9"},
      {[](OF_SYMBOL *s) { return s->set_section_id(7); }, 0, 2, nullptr},
      {[](OF_SYMBOL *s) { return s->set_kind(1); }, 0, 1, nullptr},
      {[](OF_SYMBOL *s) { return s->set_forced_defined(true); }, 0, 2, nullptr},
  };
  for (const Case &c : cases) {
    f.file->clear_status();
    EXPECT_EQ(c.set(s), c.result);
    EXPECT_EQ(s->get_kind(), c.kind);
    EXPECT_STREQ(f.file->get_status_text(), c.message ? c.message : "");
  }

  EXPECT_EQ(s->set_binding(3), 0);
  EXPECT_EQ(s->get_binding(), 3u);
  EXPECT_EQ(s->set_binding(4), -1);
  EXPECT_EQ(s->get_binding(), 3u);
  EXPECT_STREQ(f.file->get_status_text(), "Invalid symbol binding value 0x4");

  ELF_SYMBOL *e = static_cast<ELF_SYMBOL *>(s);
  // Id 0xFF05 leaves 0xFFFF in st_shndx, yet get_section_id still returns 0xFF05. A small id such
  // as 12 goes into st_shndx as it is.
  EXPECT_EQ(s->set_section_id(0xFF05), 0);
  EXPECT_EQ(e->sym.st_shndx, 0xFFFF);
  EXPECT_EQ(s->get_section_id(), 0xFF05u);
  EXPECT_EQ(s->set_section_id(12), 0);
  EXPECT_EQ(e->sym.st_shndx, 12);

  f.file->clear_status();
  EXPECT_EQ(s->set_near_common(), -1);
  EXPECT_STREQ(f.file->get_status_text(), "symbol does not support setting near-common");

  // Client flags are separate bits: setting flag 1 leaves flag 0 clear.
  EXPECT_EQ(s->set_client_flag1(true), 0);
  EXPECT_TRUE(s->get_client_flag1());
  EXPECT_FALSE(s->get_client_flag0());
}

// A section from another file is refused with status 5, and the symbol keeps the section it had.
TEST(OfSymbols, SetSectionTakesOnlyASectionOfTheSameFile) {
  SymbolFixture f;
  SymbolFixture other;
  OF_SYMBOL *s = f.table->add_symbol("x");
  OF_SECTION *own = f.table->get_section_table()->add_section(".text");
  OF_SECTION *foreign = other.table->get_section_table()->add_section(".text");
  EXPECT_EQ(s->set_section(own), 0);
  EXPECT_EQ(s->get_section(), own);
  EXPECT_EQ(s->set_section(foreign), -1);
  EXPECT_EQ(f.file->get_status(), 5u);
  EXPECT_EQ(s->get_section(), own);
}

// get_alias_root follows alias links until it reaches a symbol with none, so a→b→c gives c for
// both a and b. Once c points back to b the chain never ends, and the symbol asked about is
// returned as its own root instead. Aliasing a symbol to itself fails with status 5 and keeps the
// old link.
TEST(OfSymbols, AliasRootEndsEvenWhenTheLinksCircle) {
  SymbolFixture f;
  OF_SYMBOL *a = f.table->add_symbol("a");
  OF_SYMBOL *b = f.table->add_symbol("b");
  OF_SYMBOL *c = f.table->add_symbol("c");
  EXPECT_EQ(a->get_alias_root(), a);
  ASSERT_EQ(a->set_alias(b), 0);
  ASSERT_EQ(b->set_alias(c), 0);
  EXPECT_EQ(a->get_alias(), b);
  EXPECT_EQ(a->get_alias_root(), c);
  EXPECT_EQ(b->get_alias_root(), c);
  // b and c alias each other: the chain from a never ends in a root.
  ASSERT_EQ(c->set_alias(b), 0);
  EXPECT_EQ(a->get_alias_root(), a);
  EXPECT_EQ(b->get_alias_root(), b);
  EXPECT_EQ(a->set_alias(a), -1);
  EXPECT_EQ(f.file->get_status(), 5u);
  EXPECT_EQ(a->get_alias(), b);
}

// One x, twenty y's and the null symbol make 22 symbols at indexes 0 to 21. Marking 22 is out of
// range and fails with status 5, while asking about 1000 just answers false.
TEST(OfSymbols, MarkBits) {
  SymbolFixture f;
  f.table->add_symbol("x");
  for (int i = 0; i < 20; ++i)
    f.table->add_symbol("y");
  EXPECT_EQ(f.table->mark_symbol(17), 0);
  EXPECT_TRUE(f.table->is_marked(17));
  EXPECT_FALSE(f.table->is_marked(16));
  EXPECT_FALSE(f.table->is_marked(1000));
  EXPECT_EQ(f.table->mark_symbol(22), -1);
  EXPECT_EQ(f.file->get_status(), 5u);
}

// Symbols come from the ELF_SYMBOL pool, whose first block reserves room for at least 32 of them.
// Counters are compared with a snapshot because other tests share the pool. live drops back on
// delete, allocations keeps counting, and the freed slot is the next one handed out.
TEST(OfPool, SymbolsComeFromTheirPoolAndReuseFreedSlots) {
  SymbolFixture f;
  OALLOC_STATS before = OALLOC<ELF_SYMBOL>::stats();
  auto *table = static_cast<ELF_SYMBOL_TABLE *>(f.table);
  OF_SYMBOL *first = table->create_symbol(5);
  EXPECT_EQ(OALLOC<ELF_SYMBOL>::stats().live, before.live + 1);
  EXPECT_GE(OALLOC<ELF_SYMBOL>::stats().reserved, 32 * sizeof(ELF_SYMBOL));
  delete first;
  EXPECT_EQ(OALLOC<ELF_SYMBOL>::stats().live, before.live);
  OF_SYMBOL *second = table->create_symbol(6);
  EXPECT_EQ(second, first); // the freed slot comes back first
  EXPECT_EQ(OALLOC<ELF_SYMBOL>::stats().allocations, before.allocations + 2);
  delete second;
}

// A record whose pool block cannot be had: 32 slots of it are more than any
// allocator gives.
namespace {
// 32 slots of 2^58 bytes come to 2^63 bytes, so this pool's first block can never be reserved.
struct Immense : OALLOC<Immense> {
  unsigned char bytes[size_t(1) << 58];
};
} // namespace

// A block that cannot be had makes new give null without constructing, the
// pool as it was; the handler the program installed is told.
TEST(OfPool, ABlockThatCannotBeHadGivesNull) {
  if (!kvtest::failed_allocations_return_null())
    GTEST_SKIP() << "needs ASAN_OPTIONS=allocator_may_return_null=1";
  static int told;
  told = 0;
  // The handler only counts calls. The previous handler is restored at the end so later tests see
  // the program's own.
  OutOfMemoryHandler before = set_out_of_memory_handler([](OutOfMemory) { ++told; });
  EXPECT_EQ(new Immense, nullptr);
  EXPECT_EQ(new Immense, nullptr);
  // Both failed attempts reached the handler, and the counters stay at 0 because no slot was ever
  // made.
  OALLOC_STATS stats = OALLOC<Immense>::stats();
  EXPECT_EQ(stats.live, 0u);
  EXPECT_EQ(stats.allocations, 0u);
  EXPECT_EQ(stats.reserved, 0u);
  EXPECT_EQ(told, 2);
  set_out_of_memory_handler(before);
}

// Offsets index 13 bytes: 0 is an empty string, 1 is "one", 6 falls inside "two", and 9 starts
// "tail", which runs to the end with no NUL and so gives "". 13 is the table's size, so it and any
// larger offset give null. Both lookups must agree at every offset.
TEST(OfStringTable, OffsetsPastTheEndGiveNull) {
  DATA_MAP map;
  const char bytes[] = "\0one\0two\0tail";
  // sizeof counts the literal's closing NUL, and subtracting 1 leaves "tail" unterminated.
  map.assign_bytes(bytes, sizeof bytes - 1); // the last string has no NUL
  OF_STRING_TABLE_MANAGER strings(&map);
  for (auto get : {&OF_STRING_TABLE_MANAGER::get_string,
                   &OF_STRING_TABLE_MANAGER::get_stable_string}) {
    EXPECT_STREQ((strings.*get)(0), "");
    EXPECT_STREQ((strings.*get)(1), "one");
    EXPECT_STREQ((strings.*get)(6), "wo");
    EXPECT_STREQ((strings.*get)(9), "");     // runs past the end of the table
    EXPECT_EQ((strings.*get)(13), nullptr);  // at the end
    EXPECT_EQ((strings.*get)(500), nullptr);
  }
  EXPECT_STREQ(strings.get_name(), "");
}
