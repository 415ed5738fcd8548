#pragma once

// halmira-host editor ...: the plug-in's editor in the harness (HostEditor.cpp).
int runEditor(int argc, char** argv, int first);
