/*
 * Puts language and store questions to the host through static methods named in the constant rows
 * below. Each call looks its method up first, which also logs the outcome, and makes the host call
 * only when it was found.
 */
#include "core/LocalUtil.h"

#include <cstring>

#include "core/HostMethod.h"
#include "engine/platform/HostBackend.h"
#include "engine/platform/HostCall.h"

using engine::HostCall;

LocalUtil* LocalUtil::_instance = nullptr;

namespace {

// The signature must fit the call used: String with callString, Z with callBool, V with callVoid.
constexpr HostMethod kGetLanguage{"getyuyan", "()Ljava/lang/String;", "jni:chunzaigetyuyan",
                                  "jni:meiyougetgetyuyan"};
constexpr HostMethod kIsTraditional{"getisfantChinese", "()Z", "jni:chunzaiIsTaiwanChines",
                                    "jni:meiyougetIsTaiwanChinese"};
constexpr HostMethod kSetLanguage{"setyuyan", "(Ljava/lang/String;)V", "jni:chunzaisetyuyan",
                                  "jni:meiyousetyuyan"};
constexpr HostMethod kHasStore{"hasStore", "()Z", "jni:chunzaihasStore", "jni:meiyouhasStore"};

}  // namespace

LocalUtil* LocalUtil::getInstance() {
    if (!_instance) _instance = new LocalUtil();
    return _instance;
}

std::string LocalUtil::getCurrentLanguage() {
    if (!lookUpHostMethod(kGetLanguage)) return "";
    // A call that yields no value ends as "", just like a missing method.
    return HostCall::callString(kGetLanguage.name, kGetLanguage.sig).value_or("");
}

bool LocalUtil::getIsTaiwanChinese() {
    if (!lookUpHostMethod(kIsTraditional)) return false;
    return HostCall::callBool(kIsTraditional.name, kIsTraditional.sig).value_or(false);
}

void LocalUtil::setCurrentLanguage(const std::string& code) {
    if (lookUpHostMethod(kSetLanguage))
        HostCall::callVoid(kSetLanguage.name, kSetLanguage.sig, {code});
}

bool LocalUtil::hasStore() {
    // A host that has the method decides alone: a call without a value gives false, not the
    // fallback below.
    if (lookUpHostMethod(kHasStore))
        return HostCall::callBool(kHasStore.name, kHasStore.sig).value_or(false);
    return std::strcmp(HostCall::backend().name(), "jni") == 0;
}
