//===- ar_command_line.h - kvlib started as an ar -------------------------===//
//
// Started under a name ending in "ar" (kvlib-ar), kvlib takes the command
// line that build systems send to their archiver:
//
//   kvlib-ar [-]{d|q|r|s|t|x}[cDosSuUv] [--format=gnu] archive [member...]
//
// and @file response files, -h/--help and --version. The operations are
// kvlib's commands (q appends as kvlib's a does, r replaces or adds, s
// writes the index as ranlib does); the messages are ar's, each beginning
// with the program's name as it was started; member headers carry each
// file's mode, uid and gid (0, 0 and 644 with D, which also makes dates 0).
// What ar offers beyond this (p, m, positioning, N, P, thin archives, other
// formats, plugins) ends the run with an error and status 1 before the
// archive is touched.
//
//===----------------------------------------------------------------------===//
#pragma once

// Runs the command line; returns the exit status or ends the process.
int ar_main(int argc, char **argv);
