// The backlog tags (backlog, writebacklog, backloglayer) and the var queries about backlog pages.
#pragma once

namespace velmora {

class CVelmora;
class CStageModule;

// Registers the tags and the queries get_backlog_size and get_backlog_tags on the module's backlog.
void registerBacklogTags(CVelmora& velmora, CStageModule& module);

} // namespace velmora
