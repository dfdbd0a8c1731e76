//===- main.cpp - kvlib, the object-library archiver ----------------------===//

#include "archiver/commands.h"
#include "archiver/diagnostics.h"
#include "archiver/request.h"
#include "support/file_replacement.h"
#include "support/platform.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  // Before any file is opened: a closed standard stream must not lend its
  // descriptor to a file kvlib writes, nor its text land in one.
  if (!platform::fill_closed_standard_descriptors())
    return 1;
  install_signal_handlers();
  check_output_at_exit();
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
