#include <gtest/gtest.h>

#include "model/ScriptedHost.h"
#include "model/Workspace.h"

using namespace orbelune;
using namespace orbelune::form;

TEST(Form, FindsByNameOrPathWithoutRegardToCase) {
    ScriptedHost host;
    Workspace ws(host);
    EXPECT_EQ(ws.form.Find("mainform.COLOURSTACK"), ws.form.Find("Colourstack"));
    EXPECT_NE(ws.form.Find("colourstack"), nullptr);
    EXPECT_EQ(ws.form.Find("NoSuchControl"), nullptr);
    EXPECT_THROW(ws.form.trackBar("Colourstack"), std::logic_error);
}
