//===- main.cpp - kvlib, the object-library archiver ----------------------===//

#include "tool/ar_command_line.h"
#include "tool/commands.h"
#include "tool/diagnostics.h"
#include "tool/personality.h"
#include "tool/ranlib_command_line.h"
#include "tool/request.h"
#include "support/file_replacement.h"
#include "support/platform.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  // The arguments in UTF-8 first, as every name inside kvlib is.
  platform::utf8_arguments(&argc, &argv);
  // Before any file is opened: a closed standard stream must not lend its
  // descriptor to a file kvlib writes, nor its text land in one.
  if (!platform::fill_closed_standard_descriptors())
    return 1;
  install_out_of_memory_handler();
  install_message_end_handler();
  install_signal_handlers();
  check_output_at_exit();
  // Started as kvlib-ar or kvlib-ranlib, kvlib takes their command lines.
  switch (personality_of(argc > 0 ? argv[0] : nullptr)) {
  case Personality::Ar:
    exit(ar_main(argc, argv));
  case Personality::Ranlib:
    exit(ranlib_main(argc, argv));
  case Personality::Kvlib:
    break;
  }
  ArchiveRequest *request = parse_request(argc, argv);
  // Writers of one archive take turns: each holds the lock from reading the
  // archive until its new archive is in place, so none loses another's
  // change. Readers need none: they only ever see a whole archive.
  if (rewrites_archive(request))
    lock_for_replacement(request->archive_name, [](const char *name) {
      // A wait is never silent.
      fprintf(stderr, "  ==>  waiting for another kvlib to finish writing '%s'\n", name);
    });
  Archive *archive = open_archive(request);
  current_archive = archive;
  run_command(request, archive);
  exit(final_status(report_unmatched(request)));
}
