//===- of_serial_test.cpp - The factory numbers objects from 0 ------------===//
//
// A test program of its own, so that no other test has made an object first.
//
//===----------------------------------------------------------------------===//

#include "tests/ofe/ofe_test_util.h"

#include <gtest/gtest.h>

TEST(OfSerial, ObjectsAreNumberedFromZeroInCreationOrder) {
  std::string member = ofetest::build_elf(ofetest::ElfLayout());
  auto first = ofetest::open_member(member);
  auto second = ofetest::open_member(member);
  ASSERT_NE(first->object, nullptr);
  ASSERT_NE(second->object, nullptr);
  EXPECT_EQ(first->object->get_serial(), 0u);
  EXPECT_EQ(second->object->get_serial(), 1u);
  // Bytes that are no object take no number.
  auto text = ofetest::open_member("plain text");
  auto third = ofetest::open_member(member);
  EXPECT_EQ(third->object->get_serial(), 2u);
}
