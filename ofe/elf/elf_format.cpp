//===- elf_format.cpp - ELF32 records and constants -----------------------===//

#include "ofe/elf/elf_format.h"

#include "support/data_map.h"

#include <initializer_list>

namespace OFE {

void swap_record(Elf32_Ehdr &h) {
  DATA_MAP::swap16(h.e_type);
  DATA_MAP::swap16(h.e_machine);
  DATA_MAP::swap32(h.e_version);
  DATA_MAP::swap32(h.e_entry);
  DATA_MAP::swap32(h.e_phoff);
  DATA_MAP::swap32(h.e_shoff);
  DATA_MAP::swap32(h.e_flags);
  DATA_MAP::swap16(h.e_ehsize);
  DATA_MAP::swap16(h.e_phentsize);
  DATA_MAP::swap16(h.e_phnum);
  DATA_MAP::swap16(h.e_shentsize);
  DATA_MAP::swap16(h.e_shnum);
  DATA_MAP::swap16(h.e_shstrndx);
}

void swap_record(Elf32_Shdr &h) {
  for (uint32_t *field : {&h.sh_name, &h.sh_type, &h.sh_flags, &h.sh_addr, &h.sh_offset,
                          &h.sh_size, &h.sh_link, &h.sh_info, &h.sh_addralign, &h.sh_entsize})
    DATA_MAP::swap32(*field);
}

void swap_record(Elf32_Sym &s) {
  DATA_MAP::swap32(s.st_name);
  DATA_MAP::swap32(s.st_value);
  DATA_MAP::swap32(s.st_size);
  DATA_MAP::swap16(s.st_shndx);
}

void swap_record(Elf32_Phdr &h) {
  for (uint32_t *field : {&h.p_type, &h.p_offset, &h.p_vaddr, &h.p_paddr, &h.p_filesz,
                          &h.p_memsz, &h.p_flags, &h.p_align})
    DATA_MAP::swap32(*field);
}

} // namespace OFE
