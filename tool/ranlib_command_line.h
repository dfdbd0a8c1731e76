//===- ranlib_command_line.h - kvlib started as a ranlib ------------------===//
//
// Started under a name ending in "ranlib" (kvlib-ranlib), kvlib gives each
// archive named its index:
//
//   kvlib-ranlib [-D|-U|-t|-v|-h|--version] archive...
//
// with @file response files. An archive whose index (and everything else)
// is already what kvlib would write is left as it is, not written again, so
// that a build's ranlib after kvlib-ar costs a read. A missing archive is
// an error (nothing is created); the first error ends the run.
//
//===----------------------------------------------------------------------===//
#pragma once

// Runs the command line; returns the exit status or ends the process.
int ranlib_main(int argc, char **argv);
