//===- qvcoff_string_table.cpp - The string table of a QV-COFF file -------===//

#include "ofe/qvcoff/qvcoff_string_table.h"

#include "ofe/qvcoff/qvcoff_file.h"

namespace OFE {

QVCOFF_STRING_TABLE::QVCOFF_STRING_TABLE(QVCOFF_FILE *file)
    : OF_STRING_TABLE(file, &file->string_bytes()), qvcoff_(file) {}

QVCOFF_STRING_TABLE::~QVCOFF_STRING_TABLE() = default;

uint32_t QVCOFF_STRING_TABLE::get_offset() const { return qvcoff_->get_string_table_offset(); }

} // namespace OFE
