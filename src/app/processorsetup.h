// Where the processor of the running program keeps and finds its things.
#pragma once

#include "platform/localstore/storepaths.h"
#include "processor/processor.h"

namespace velloran {

// The calendar, tasks and inbox the user named under the Store key of the
// settings store, with the defaults for those not named.
LocalStorePaths StorePathsFromSettings();

// The options of the program's processor: the state folder and the runtime
// folder (both created private when absent), the local store of the Store
// key, the wake-up FIFO in the runtime folder, the real wait. On a first
// start (no Store key yet) the user's data sources are found and stored
// first, and the log opens with where (DiscoverSourcesOnFirstRun). Raises
// std::filesystem::filesystem_error when a folder cannot be made,
// EUnsafeFolder (folders.h) when one of them is not the user's own, and
// ERegistryException when the settings store cannot be read or written.
ProcessorOptions StandardProcessorOptions();

}  // namespace velloran
