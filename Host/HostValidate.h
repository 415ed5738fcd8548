#pragma once

// halmira-host validate ...: every host-facing promise of the plug-in library exercised in one
// run, a line per check (HostValidate.cpp).
int runValidate(int argc, char** argv, int first);
