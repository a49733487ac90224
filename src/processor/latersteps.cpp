// Pass steps whose work arrives with the task scan, the urgent e-mail watch,
// the dispatch and the first-meeting notices. The loop already calls them at
// their places; each does nothing yet.
#include "processor/processor.h"

namespace velloran {

void TOutlookProcessor::ScanTasks() {}
void TOutlookProcessor::ScanUrgentEmail() {}
void TOutlookProcessor::SendMorningNotice() {}
void TOutlookProcessor::SendEveningNotice() {}
void TOutlookProcessor::HandleNotify() {}
void TOutlookProcessor::DispatchTasks() {}

}  // namespace velloran
