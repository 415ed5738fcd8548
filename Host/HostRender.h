// halmira-host describe and render: the plug-in library loaded and driven through its exported
// entry points and the host interfaces, as a host does (HostRender.cpp).
#pragma once

int runDescribe(int argc, char** argv, int first);
int runRender(int argc, char** argv, int first);
