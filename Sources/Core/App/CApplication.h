// The application: what exists from the moment the host loads the library until it unloads it.
// processStartup creates the framework's process-wide state in a fixed order, registers
// every object type and embedded resource and loads the shared definitions; processShutdown
// finishes the application and destroys that state in reverse order. The library's constructor
// and destructor call the pair; test programs call it directly, several times per process.
// Both run on the loading thread while no other thread uses the framework.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CResourceMap.h"

#include <cstdint>

namespace kel {

class CAppDataGlobal;
class CAppDataGroup;
class CAppDataLocal;
class CObject;

// The maker, group and product names every store and title is made of.
extern const char* const kVendorName;   // "Brennic"
extern const char* const kGroupName;    // "Audio Plug-Ins"
extern const char* const kProductName;  // "Halmira"
extern const char* const kPluginFormat; // "AAX"

// The build-information text of this build: key=value pairs separated by ';'.
extern const char* const kBuildInfoText;

using CBuildInfoMap = CMap<CString, CString>;

// Parses key=value pairs separated by ';' into map (which is emptied first). Empty pieces between
// separators are skipped; a piece without '=' maps its key to the empty text; with more than one
// '=' only the text between the first and the second is the value; a later key replaces an
// earlier one. [audio thread]
void parseBuildInfo(const CString& text, CBuildInfoMap& map);

// Creates the process-wide state and starts the application with the given embedded resources
// (null: none). Returns the error of the start for the caller to report (the library's
// constructor hands it to reportApplicationError); the process-wide state exists either way.
// A second call while started does nothing and returns null. [main thread]
CError* processStartup(const CEmbeddedResource* resources);
// Finishes the application ("Finalizing application..." first), destroys the shared tree, then
// the rest of the process-wide state in reverse order of creation. Does nothing when not started.
// [main thread]
void processShutdown();
// Whether processStartup ran and processShutdown did not yet. [any thread]
bool isProcessStarted();

// Seconds since the start (the "@ %.4f s" of every timing line). [any thread]
double secondsSinceStart();

// The process-wide random sequence: adds one to the counter and returns the new value. Its first
// value differs from load to load. A spin lock guards it. [audio thread]
uint64_t nextRandomSeed();
// Sets the counter, so that a test can reproduce a seeding. [main thread]
void setRandomSeedCounter(uint64_t value);

// The parsed build information; empty while not started. [main thread]
const CBuildInfoMap& buildInfo();

// The three application-data stores; null while not started. [any thread]
CAppDataGlobal* appDataGlobal();
CAppDataGroup* appDataGroup();
CAppDataLocal* appDataLocal();
// Writes what the three stores hold in coalesced writes (CAppData::flushPendingWrites); a failure
// is logged. At the end of an edit, when a window closes, at the unload. [any thread, not audio]
void flushAppDataWrites();

// Asked for every new plug-in instance: messages of the start to show. Always null here.
// [main thread]
CError* takeStartupMessages();
// Called after an instance's tree was destroyed. Nothing to do here. [main thread]
void onWrapperDestroyed();

class CApplication {
public:
    // The application object while started, else null. [main thread]
    static CApplication* instance();

    // Registers the types and the resources and loads "SharedData.xml" into the shared tree;
    // failures are logged and the start goes on. Always null. [main thread]
    CError* init(const CEmbeddedResource* resources);
    // Writes "Finalizing application..." to the log. The caller frees the object. [main thread]
    void finalize();

    // Makes the shared root (reached by "shared::" paths) and loads the named definition into
    // it; with an empty name runs init, createChilds and initChilds of the bare root. A shared
    // root that exists already is an error and stays unchanged. [main thread]
    CError* initSharedObject(const CString& name);

    // Makes a new root with an event registry of its own and loads the named definition into it
    // (empty name: init, createChilds and initChilds of the bare root). On success the caller owns
    // root and destroys it with CObject::destroy before the library unloads; on failure root is
    // null. Needs the shared root. [main thread]
    CError* initRootObject(CObject*& root, const CString& name);
};

} // namespace kel
