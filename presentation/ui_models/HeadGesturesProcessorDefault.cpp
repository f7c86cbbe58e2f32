#include "ui_models/HeadGesturesProcessor.h"

#include "KeysSimulator.h"
#include "PlatformFactories.h"

// Apart from the rest, so that code which never makes a default processor
// does not need the platform's key simulator at link time.
UIModels::HeadGesturesProcessor::HeadGesturesProcessor() : HeadGesturesProcessor(Platform::GetKeysSimulator())
{
}
