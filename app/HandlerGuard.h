#pragma once
// A handler run from a widget's event: an error it raises is shown the way the
// window shows any error (a plain message box), never let through Qt's event loop.
#include <exception>

#include "model/Messages.h"
#include "model/Workspace.h"
#include "sources/SourceError.h"

namespace orbelune::qt {

template <class F>
void RunGuarded(Workspace& ws, F&& handler) {
    try {
        handler();
    } catch (const SourceError& e) {
        if (!e.told()) PlainMessage(ws, e.what());
    } catch (const std::exception& e) {
        PlainMessage(ws, e.what());
    }
}

}  // namespace orbelune::qt
