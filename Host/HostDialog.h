// halmira-host dialog: one file dialog through CFileDialog on a small editor tree, its result
// event's parameters printed.
#pragma once

int runDialog(int argc, char** argv, int first);
