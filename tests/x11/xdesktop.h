#pragma once

#include "support/xsession.h"

namespace tarvik::test {

// The desktop this test program runs on, started before the QApplication (check ok()); nullptr only
// while the tests are being listed.
XSession* xDesktop();

}  // namespace tarvik::test
