#pragma once

// halmira-host validate ...: every host-facing promise of the plug-in library exercised in one
// run, a line per check (HostValidate.cpp). The exit status of the command. [main thread]
int runValidate(int argc, char** argv, int first);
