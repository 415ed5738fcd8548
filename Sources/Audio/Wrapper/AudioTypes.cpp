/*
 * These tables and calls let definitions create the audio library's objects by type name. A
 * constant table pairs each name with a create function and an event registration function;
 * audioCreatorTable lends that table out, and registerAudioTypes hands it to the type registry,
 * then adds the filter generator types and the resource types. Nothing is created here: the
 * registry calls the create functions later, when a definition names a type. The calls share no
 * state but the registry, so registration has to come before the first tree that uses these names.
 */
#include "Audio/Wrapper/AudioTypes.h"
#include "Other/ResourceTypes.h"

#include "Audio/Channel/CAudioInterfaceBase.h"
#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Channel/CParamInterfaceBaseConnectorUni.h"
#include "Audio/Channel/CParamInterfaceClientConnectorUni.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Filters/FilterGenTypes.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilterBypass.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamSharedStorage.h"
#include "Audio/Params/Converters/CAudioParamConverterBW.h"
#include "Audio/Params/Converters/CAudioParamConverterEnum.h"
#include "Audio/Params/Converters/CAudioParamConverterFreq.h"
#include "Audio/Params/Converters/CAudioParamConverterGain.h"
#include "Audio/Params/Converters/CAudioParamConverterPercent.h"
#include "Audio/Params/Converters/CAudioParamConverterRatio.h"
#include "Audio/Params/Converters/CAudioParamConverterReal.h"
#include "Audio/Params/Converters/CAudioParamConverterText.h"
#include "Audio/Params/Converters/CAudioParamConverterTime.h"
#include "Audio/Processes/CModAbs.h"
#include "Audio/Processes/CModBypass.h"
#include "Audio/Processes/CModDecimator.h"
#include "Audio/Processes/CModFilterFIR.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "Audio/Processes/CModGain.h"
#include "Audio/Processes/CModHalmEnvEQ.h"
#include "Audio/Processes/CModInterpolator.h"
#include "Audio/Processes/CModLeveler.h"
#include "Audio/Processes/CModMSCoder.h"
#include "Audio/Processes/CModMetaTube.h"
#include "Audio/Processes/CModMeter.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/Processes/CModOversampling.h"
#include "Audio/Processes/CModProcessSwitch.h"
#include "Audio/Processes/CModResampler.h"
#include "Audio/Processes/CModRouter.h"
#include "Audio/Processes/CModSignalMix.h"
#include "Audio/Processes/CModSpectrum.h"
#include "Core/Objects/CObjectTypeRegistry.h"

#define KEL_SOURCE "Audio/AudioTypes.cpp"

namespace kel {

namespace {

// A row holds the type name, the function that creates the object and the function that registers
// the type's events. Most rows pass CObject::registerTypeEvents; the enum converter, the two
// interface endpoints and the two uni connectors pass their own, and with CObject's in its place a
// type's own registration would not run. The "audio:mod..." rows create Def objects, the
// definitions from which processes are made, not the processes themselves. Definitions refer to
// the names as text, so renaming one here breaks each definition that still uses the old name. The
// last row must stay last, since its null create function ends the table.
const CObjectCreatorEntry kAudioTypes[] = {
    {"audio:audio-env", createObjectOf<CAudioEnv>, CObject::registerTypeEvents},
    {"audio:cctable", createObjectOf<CAudioCCTable>, CObject::registerTypeEvents},
    {"audio:cvt-bw", createObjectOf<CAudioParamConverterBW>, CObject::registerTypeEvents},
    {"audio:cvt-enum", createObjectOf<CAudioParamConverterEnum>,
     CAudioParamConverterEnum::registerTypeEvents},
    {"audio:cvt-freq", createObjectOf<CAudioParamConverterFreq>, CObject::registerTypeEvents},
    {"audio:cvt-gain", createObjectOf<CAudioParamConverterGain>, CObject::registerTypeEvents},
    {"audio:cvt-percent", createObjectOf<CAudioParamConverterPercent>, CObject::registerTypeEvents},
    {"audio:cvt-ratio", createObjectOf<CAudioParamConverterRatio>, CObject::registerTypeEvents},
    {"audio:cvt-real", createObjectOf<CAudioParamConverterReal>, CObject::registerTypeEvents},
    {"audio:cvt-text", createObjectOf<CAudioParamConverterText>, CObject::registerTypeEvents},
    {"audio:cvt-time", createObjectOf<CAudioParamConverterTime>, CObject::registerTypeEvents},
    {"audio:ext-param", createObjectOf<CAudioExtParam>, CObject::registerTypeEvents},
    {"audio:ext-param-list", createObjectOf<CAudioExtParamList>, CObject::registerTypeEvents},
    {"audio:interface-base", createObjectOf<CAudioInterfaceBase>, CAudioInterfaceBase::registerTypeEvents},
    {"audio:interface-client", createObjectOf<CAudioInterfaceClient>,
     CAudioInterfaceClient::registerTypeEvents},
    {"audio:modAbs", createObjectOf<CModAbsDef>, CObject::registerTypeEvents},
    {"audio:modBypass", createObjectOf<CModBypassDef>, CObject::registerTypeEvents},
    {"audio:modDecimator", createObjectOf<CModDecimatorDef>, CObject::registerTypeEvents},
    {"audio:modFilterFIR", createObjectOf<CModFilterFIRDef>, CObject::registerTypeEvents},
    {"audio:modFilterIIR", createObjectOf<CModFilterIIRDef>, CObject::registerTypeEvents},
    {"audio:modGain", createObjectOf<CModGainDef>, CObject::registerTypeEvents},
    {"audio:modHalmEnvEQ", createObjectOf<CModHalmEnvEQDef>, CObject::registerTypeEvents},
    {"audio:modInterpolator", createObjectOf<CModInterpolatorDef>, CObject::registerTypeEvents},
    {"audio:modLeveler", createObjectOf<CModLevelerDef>, CObject::registerTypeEvents},
    {"audio:modMeter", createObjectOf<CModMeterDef>, CObject::registerTypeEvents},
    {"audio:modMSCoder", createObjectOf<CModMSCoderDef>, CObject::registerTypeEvents},
    {"audio:modMetaTube", createObjectOf<CModMetaTubeDef>, CObject::registerTypeEvents},
    {"audio:modNode", createObjectOf<CModNodeDef>, CObject::registerTypeEvents},
    {"audio:modOutput", createObjectOf<CModOutputDef>, CObject::registerTypeEvents},
    {"audio:modProcessSwitch", createObjectOf<CModProcessSwitchDef>, CObject::registerTypeEvents},
    {"audio:modResampler", createObjectOf<CModResamplerDef>, CObject::registerTypeEvents},
    {"audio:modOversampling", createObjectOf<CModOversamplingDef>, CObject::registerTypeEvents},
    {"audio:modRouter", createObjectOf<CModRouterDef>, CObject::registerTypeEvents},
    {"audio:modSignalMix", createObjectOf<CModSignalMixDef>, CObject::registerTypeEvents},
    {"audio:modSpectrum", createObjectOf<CModSpectrumDef>, CObject::registerTypeEvents},
    {"audio:param", createObjectOf<CAudioParamDef>, CObject::registerTypeEvents},
    {"audio:param-alloc", createObjectOf<CAudioParamAllocDef>, CObject::registerTypeEvents},
    {"audio:param-collector", createObjectOf<CAudioParamCollector>, CObject::registerTypeEvents},
    {"audio:param-filter-bypass-group-solo", createObjectOf<CAudioParamFilterBypassGroupSoloDef>,
     CObject::registerTypeEvents},
    {"audio:param-filter-bypass-ms", createObjectOf<CAudioParamFilterBypassMSDef>,
     CObject::registerTypeEvents},
    {"audio:param-filter-bypass-os", createObjectOf<CAudioParamFilterBypassOSDef>,
     CObject::registerTypeEvents},
    {"audio:param-registry", createObjectOf<CAudioParamRegistry>, CObject::registerTypeEvents},
    {"audio:param-remap", createObjectOf<CAudioParamRemapDef>, CObject::registerTypeEvents},
    {"audio:param-shared-storage", createObjectOf<CAudioParamSharedStorage>, CObject::registerTypeEvents},
    {"audio:process-bypass-state", createObjectOf<CAudioProcessBypassStateDef>, CObject::registerTypeEvents},
    {"audio:process-def", createObjectOf<CAudioProcessDef>, CObject::registerTypeEvents},
    {"audio:process-link", createObjectOf<CAudioProcessLinkDef>, CObject::registerTypeEvents},
    {"audio:viz-collector", createObjectOf<CAudioVizCollector>, CObject::registerTypeEvents},
    {"other:param-interface-base-connector-uni", createObjectOf<CParamInterfaceBaseConnectorUni>,
     CParamInterfaceBaseConnectorUni::registerTypeEvents},
    {"other:param-interface-client-connector-uni", createObjectOf<CParamInterfaceClientConnectorUni>,
     CParamInterfaceClientConnectorUni::registerTypeEvents},
    {"", nullptr, nullptr},
};

} // namespace

// The table is a constant of static storage: callers never free it, and the pointer stays good
// while the library is loaded. No count comes with it, so a reader walks the rows until the create
// function is null. It holds only this file's rows; the filter generator and resource types that
// registerAudioTypes adds are not in it.
const CObjectCreatorEntry* audioCreatorTable() {
    return kAudioTypes;
}

// Runs three registrations in turn and stops at the first error, which goes to the caller. What
// was registered before the error stays, so a failed call is not undone. A second call without the
// application's finish in between fails at the first row, "audio:audio-env", because that name is
// already taken, and the two later registrations are then not reached.
CError* registerAudioTypes() {
    KEL_TRY(CObjectTypeRegistry::registerCreatorTable(kAudioTypes));
    // The filter generator types come through a function of their own, not through kAudioTypes, so
    // a new generator does not need a row above.
    KEL_TRY(registerFilterGenTypes());
    // The shared definitions load the editor's fonts and image sets with the rest of the tree.
    KEL_TRY(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
    // Null stands for success, and is reached only when all three registrations went through.
    return nullptr;
}

} // namespace kel
