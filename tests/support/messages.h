// Messages several suites expect byte for byte.
#ifndef PICDL_TESTS_SUPPORT_MESSAGES_H
#define PICDL_TESTS_SUPPORT_MESSAGES_H

#include <string>

namespace testmsg {

// The port-open failure message: "受信ﾊﾞｯﾌｧ が獲得できません." in yellow, as
// code page 932 bytes between colour escapes.
inline const std::string kOpenFailed =
    "\x1b[33m\x8e\xf3\x90\x4d\xca\xde\xaf\xcc\xa7\x20\x82\xaa\x8a\x6c\x93\xbe\x82\xc5\x82\xab"
    "\x82\xdc\x82\xb9\x82\xf1.\x1b[m\n";

}  // namespace testmsg

#endif
