//===- main.cpp - kvlib, the object-library archiver ----------------------===//

#include "archiver/commands.h"
#include "archiver/diagnostics.h"
#include "archiver/request.h"

#include <cstdlib>

int main(int argc, char **argv) {
  install_signal_handlers();
  check_output_at_exit();
  ArchiveRequest *request = parse_request(argc, argv);
  Archive *archive = open_archive(request);
  current_archive = archive;
  run_command(request, archive);
  exit(final_status(report_unmatched(request)));
}
