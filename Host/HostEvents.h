// halmira-host events: a window (or a headless surface fed by a script) whose platform events
// are printed as the parameter sets a window object receives.
#pragma once

int runEvents(int argc, char** argv, int first);
