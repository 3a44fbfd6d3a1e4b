/*
 * Picks a message box's default answer in two passes over one priority table, the wanted result
 * first.
 */
#include "model/Host.h"

#include <utility>

namespace orbelune {

int DefaultResult(const MessageRequest& request) {
    constexpr std::pair<unsigned, int> order[] = {{mbOK, mrOk},     {mbYes, mrYes},       {mbIgnore, mrIgnore},
                                                  {mbAll, mrAll},   {mbNo, mrNo},         {mbCancel, mrCancel},
                                                  {mbRetry, mrRetry}, {mbAbort, mrAbort}};
    for (const auto& [button, result] : order)
        if (result == request.defaultResult && (request.buttons & button)) return result;
    // Reached when the wanted result is mrNone or its button is not offered: Yes and No with
    // mrCancel gives mrYes.
    for (const auto& [button, result] : order)
        if (request.buttons & button) return result;
    return mrOk;
}

}  // namespace orbelune
