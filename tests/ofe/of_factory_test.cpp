//===- of_factory_test.cpp - Format detection and the object factory ------===//

#include "ofe/elf/elf_file.h"
#include "ofe/machine_db/of_machine_db.h"
#include "ofe/qvcoff/qvcoff_file.h"
#include "ofe/of_section_table.h"
#include "tests/ofe/ofe_test_util.h"

#include <gtest/gtest.h>

using namespace OFE;
using namespace ofetest;

namespace {

// The descriptor detection fills for bytes at offset prefix of a file.
OF_FILE_DESCRIPTOR detect(const std::string &bytes, size_t prefix = 0, uint32_t size = 0) {
  // Checks how OBJECT_FILE recognises and opens object files. detect writes bytes to a temporary
  // file, places the stream at a prefix and runs detect_format on a descriptor, which fills
  // format, format version, byte order, machine and size. header_bytes and elf_header_bytes build
  // just enough of a QV-COFF or ELF header to steer that detection. The create tests go through
  // open_member or OBJECT_FILE::create and check the object returned, where the caller's stream is
  // left, and that the file stays open after the object is gone.
  kvtest::TempDir dir;
  std::string path = dir.file("object");
  kvtest::write_file(path, bytes);
  MANAGED_FILE *file = managed_open(path.c_str(), "rb");
  // The stream is placed at the same offset passed as descriptor.start, so the position check
  // after detection has something to compare against.
  fseek(managed_stream(file), long(prefix), SEEK_SET);
  OF_FILE_DESCRIPTOR descriptor;
  descriptor.file = file;
  descriptor.start = prefix;
  descriptor.size = size;
  OBJECT_FILE::detect_format(descriptor);
  // Detection must leave the stream where it found it, so a caller can go on reading from that
  // point.
  EXPECT_EQ(ftell(managed_stream(file)), long(prefix)) << "file position moved";
  managed_close(file);
  return descriptor;
}

// 24 bytes: the given leading bytes, then zeros, with a value of width
// bytes at offset 20 (the QV-COFF target id, the ELF e_version).
std::string header_bytes(const std::string &lead, uint32_t at20, bool big, int width = 2) {
  std::string bytes = lead;
  bytes.resize(24, '\0');
  // For at20 0xA0, width 2 and little endian, byte 20 gets 0xA0 and byte 21 gets 0. Big endian
  // reverses the pair, so 0x97 lands in byte 21.
  for (int i = 0; i < width; ++i)
    bytes[20 + (big ? width - 1 - i : i)] = char(at20 >> (8 * i));
  return bytes;
}

// ELF identification with EI_DATA data, then e_machine and e_version.
std::string elf_header_bytes(char data, uint16_t machine, uint32_t version, bool big) {
  // The lead is six bytes: 0x7F, "ELF", class byte 1 and the EI_DATA byte. The version then fills
  // the four bytes at offset 20 in the order given by big, which is chosen separately from
  // EI_DATA.
  std::string bytes = header_bytes(std::string("\x7F" "ELF\x01", 5) + data, version, big, 4);
  // e_machine occupies bytes 18 and 19. For 105 little endian, byte 18 is 105 and byte 19 is 0.
  bytes[big ? 19 : 18] = char(machine & 0xFF);
  bytes[big ? 18 : 19] = char(machine >> 8);
  return bytes;
}

} // namespace

// ELF e_version 1 gives format version 4, and e_version 2 gives 0. For QV-COFF, a leading 0x00C2
// gives version 3, 0x00C1 gives 2, and 1 when the first word is already the target id. The byte
// order comes from how that first word's bytes appear. Target ids 0x90 and 0xA3 still read as
// QV-COFF of machine 0, while 0x8F is no object. Because detect passes size 0 at offset 0, size
// always comes out as the byte count.
TEST(OfDetect, FormatVersionByteOrderAndMachine) {
  struct Case {
    const char *what;
    std::string bytes;
    uint32_t format, version, byte_order, machine;
  } cases[] = {
      {"ELF, EI_DATA 1, EM_JUNIPER", elf_header_bytes('\x01', 105, 1, false), 2, 4, 1, 2},
      {"ELF, EI_DATA 2, EM_QV_DAPHNE: machine 0", elf_header_bytes('\x02', 142, 1, true), 2, 4,
       2, 0},
      {"ELF, EI_DATA 0 counts as big endian", elf_header_bytes('\x00', 40, 1, true), 2, 4, 2, 1},
      {"ELF, e_version 2", elf_header_bytes('\x01', 143, 2, false), 2, 0, 1, 9},
      {"QV-COFF 0x00C2 little endian, target 0xA0",
       header_bytes(std::string("\xC2\x00", 2), 0xA0, false), 1, 3, 1, 2},
      {"QV-COFF 0x00C2 big endian", header_bytes(std::string("\x00\xC2", 2), 0x97, true), 1, 3,
       2, 1},
      {"QV-COFF 0x00C1 little endian, target 0xA2",
       header_bytes(std::string("\xC1\x00", 2), 0xA2, false), 1, 2, 1, 9},
      {"QV-COFF 0x00C1 big endian", header_bytes(std::string("\x00\xC1", 2), 0x9D, true), 1, 2,
       2, 3},
      {"QV-COFF without version word, big endian 0x00A0",
       header_bytes(std::string("\x00\xA0", 2), 0, false), 1, 1, 2, 2},
      {"QV-COFF without version word, little endian 0x0099",
       header_bytes(std::string("\x99\x00", 2), 0, false), 1, 1, 1, 6},
      {"target id 0x90: QV-COFF of machine 0", header_bytes(std::string("\x90\x00", 2), 0, false),
       1, 1, 1, 0},
      {"target id 0xA3: QV-COFF of machine 0", header_bytes(std::string("\xA3\x00", 2), 0, false),
       1, 1, 1, 0},
      {"0x008F: not an object", header_bytes(std::string("\x8F\x00", 2), 0, false), 0, 0, 0, 0},
      {"text", "This is a text file, not an object.\n", 0, 0, 0, 0},
      {"empty file", "", 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OF_FILE_DESCRIPTOR d = detect(c.bytes);
    EXPECT_EQ(d.format, c.format);
    EXPECT_EQ(d.format_version, c.version);
    EXPECT_EQ(d.byte_order, c.byte_order);
    EXPECT_EQ(d.machine, c.machine);
    EXPECT_EQ(d.start, 0u);
    EXPECT_EQ(d.size, c.bytes.size());
  }
}

// A member 10 bytes into the file, given size 77, keeps start 10 and size 77 instead of taking the
// file's length.
TEST(OfDetect, MemberInsideAFileKeepsItsSizeAndStart) {
  std::string member = build_elf(ElfLayout());
  OF_FILE_DESCRIPTOR d = detect(std::string(10, 'x') + member + "tail", 10, 77);
  EXPECT_EQ(d.format, 2u);
  EXPECT_EQ(d.start, 10u);
  EXPECT_EQ(d.size, 77u);
}

TEST(OfCreate, QvcoffObjectsAreReadByTheQvcoffReader) {
  // A leading word 0x00C2 with target 0xA0 opens as a QV-COFF object whose version, byte order and
  // machine match the detection table.
  auto opened = open_member(header_bytes(std::string("\xC2\x00", 2), 0xA0, false));
  ASSERT_NE(qvcoff_interface(opened->object), nullptr);
  EXPECT_EQ(opened->object->get_format_version(), 3u);
  EXPECT_EQ(opened->object->get_data_byte_order(), 1u);
  EXPECT_EQ(opened->object->get_descriptor_machine(), 2u);
  EXPECT_EQ(opened->object->get_machine(), 2u);
}

TEST(OfCreate, TextFileGivesNoObjectAndKeepsThePosition) {
  auto opened = open_member("not an object file\n", "prefix-", "");
  EXPECT_EQ(opened->object, nullptr);
  // 7 is the length of "prefix-", so a rejected member leaves the stream where the member begins.
  EXPECT_EQ(ftell(managed_stream(opened->file)), 7);
}

// Size 0 stands for the whole file only when the member starts at offset 0. Two bytes in, creation
// refuses with the printed error, and the stream stays at offset 2.
TEST(OfCreate, SizeZeroTakesTheFileSizeOnlyAtOffsetZero) {
  std::string member = build_elf(ElfLayout());
  auto whole = open_member(member, "", "", /*whole_file=*/true);
  ASSERT_NE(whole->object, nullptr);
  EXPECT_EQ(whole->object->get_size(), member.size());

  testing::internal::CaptureStderr();
  auto inside = open_member(member, "xx", "", /*whole_file=*/true);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(inside->object, nullptr);
  EXPECT_EQ(err, ">>   error: a file size must be specified when reading an archive member;\n"
                 "            OBJECT_FILE not created\n");
  EXPECT_EQ(ftell(managed_stream(inside->file)), 2);
}

// The object records start 5 for the five-byte prefix and leaves the stream there. Deleting it
// does not close the caller's file, whose next byte is the 0x7F that begins the ELF member.
TEST(OfCreate, ObjectIsOpenLoadedAndKeepsTheCallersFile) {
  std::string member = build_elf(ElfLayout());
  auto opened = open_member(member, std::string(5, 'p'), "");
  ASSERT_NE(opened->object, nullptr);
  EXPECT_EQ(opened->object->get_state(), OF_STATE_OPEN);
  EXPECT_EQ(opened->object->get_file(), opened->file);
  EXPECT_EQ(opened->object->get_start(), 5u);
  EXPECT_EQ(opened->object->get_format(), 2u);
  EXPECT_EQ(ftell(managed_stream(opened->file)), 5);
  delete opened->object;
  opened->object = nullptr;
  // The file is still open and usable.
  EXPECT_EQ(fgetc(managed_stream(opened->file)), 0x7F);
}

TEST(OfCreate, CallbackIsStoredAndHearsTheObjectsMessages) {
  // The callback is a captureless lambda converted to a function pointer, so it can only record
  // into a static vector, which is cleared first.
  static std::vector<std::pair<uint32_t, std::string>> heard;
  heard.clear();
  kvtest::TempDir dir;
  std::string path = dir.file("o");
  kvtest::write_file(path, build_elf(ElfLayout()));
  MANAGED_FILE *file = managed_open(path.c_str(), "rb");
  // The arguments after the file are start 0, size 0, aux 42 and the callback. Creation itself
  // raises no message. The near-common query on the default layout's machine later reports status
  // 7 through the callback.
  OBJECT_FILE *object = OBJECT_FILE::create(
      file, 0, 0, 42, [](OBJECT_FILE *, uint32_t status, const char *text) {
        heard.emplace_back(status, text);
      });
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->get_aux(), 42u);
  EXPECT_TRUE(heard.empty());
  object->get_machine_db()->get_near_common_index();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, 7u);
  EXPECT_EQ(heard[0].second, "machine doesn't support \"near\" common blocks");
  // The object is deleted before the file it reads from is closed.
  delete object;
  managed_close(file);
}

TEST(OfCreate, NullFileGivesNoObject) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(OBJECT_FILE::create(nullptr, 0, 100, 0, nullptr), nullptr);
  // Nothing is asked of a file that is not there, so nothing is reported.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Format 2 and machine 2 give an ELF object whose header already holds e_machine 105, e_type 1 and
// e_ehsize 52, the size of a 32-bit ELF header, with no sections yet.
TEST(OfCreate, InMemoryElfFileFromADescriptor) {
  OF_FILE_DESCRIPTOR d;
  d.format = 2;
  d.machine = 2;
  OBJECT_FILE *object = OBJECT_FILE::create_from_descriptor(d, nullptr);
  ASSERT_NE(object, nullptr);
  ELF_FILE *elf = elf_interface(object);
  ASSERT_NE(elf, nullptr);
  EXPECT_EQ(elf->header().e_machine, 105);
  EXPECT_EQ(elf->header().e_type, 1);
  EXPECT_EQ(elf->header().e_ehsize, 52);
  EXPECT_EQ(object->get_machine(), 2u);
  EXPECT_EQ(object->get_section_table()->get_num_sections(), 0u);
  delete object;
}
