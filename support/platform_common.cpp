//===- platform_common.cpp - What both sides of the seam share ------------===//
//
// GUIDs are the same on every system once the system has given its random
// bytes: the bytes come in the order guid_text prints them, so the version
// and variant bits go where the text shows them.
//
//===----------------------------------------------------------------------===//

#include "support/platform.h"

namespace platform {

bool create_guid(uint8_t guid[16]) {
  if (!random_bytes(guid, 16))
    return false;
  guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40); // version 4
  guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80); // variant 10xx
  return true;
}

void guid_text(const uint8_t guid[16], char out[39]) {
  static const char kHex[] = "0123456789ABCDEF";
  char *p = out;
  *p++ = '{';
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      *p++ = '-';
    *p++ = kHex[guid[i] >> 4];
    *p++ = kHex[guid[i] & 0x0F];
  }
  *p++ = '}';
  *p = '\0';
}

} // namespace platform
