/*
 * Wraps the host activity's ad, video, share and link methods, and brings the result of a rewarded
 * video back to the pop-up that asked for it. Each request first looks its method up, then goes
 * through HostCall. showVideo records a receiver once the host call has succeeded; the result
 * later enters through the exported showVediofinish, passes the router if one is set, and reaches
 * the receiver in videoFinished.
 */
#include "core/ControllerBridage.h"

#include <atomic>

#include "core/HostMethod.h"
#include "core/LinkSettings.h"
#include "engine/base/Log.h"
#include "engine/platform/HostCall.h"

#if TENROOMS_HAVE_JNI
#include <jni.h>
#endif

using engine::HostCall;

VideoReceiver* and_Gametanc = nullptr;
ControllerBridage* ControllerBridage::_instance = nullptr;

namespace {

// The first two strings are the name and JNI signature handed to HostCall. A signature must match
// the host's declaration exactly: ()V takes and returns nothing, ()Z returns a boolean, and the
// one for kGetUrl takes a String and returns one.
constexpr HostMethod kBannerShow{"bannerShow", "()V", "jni:chunzaibannerShow",
                                 "jni:meiyoubannerShow"};
constexpr HostMethod kBannerHide{"bannerHide", "()V", "jni:chunzaibannerHide",
                                 "jni:meiyoubannerHide"};
constexpr HostMethod kInterstitial{"showIntstart", "()V", "jni:chunzai", "jni:meiyou"};
constexpr HostMethod kLoadVideo{"loadRewardedVideoAd", "()V", "jni:loadRewardedVideoAd",
                                "jni:meiyouloadRewardedVideoAd"};
constexpr HostMethod kVideoReady{"isVideoReady", "()Z", "jni:loadRewardedVideoAd",
                                 "jni:meiyouloadRewardedVideoAd"};
constexpr HostMethod kShowVideo{"showVideo", "()V", "jni:showVideo", "jni:meiyoushowVideo"};
constexpr HostMethod kShare{"fengxiang", "()V", "jni:fengxiang", "jni:meiyouloadfengxiang"};
constexpr HostMethod kGetUrl{"mygameurl", "(Ljava/lang/String;)Ljava/lang/String;", "jni:geturl",
                             "jni:meiyougeturl"};

// The receiver of the next video result; and_Gametanc is the same pop-up.
VideoReceiver* g_receiver = nullptr;
// True while the host's showVideo runs: a result then would reach the old receiver.
bool g_inShowVideo = false;

void callVoid(const HostMethod& m) {
    if (lookUpHostMethod(m)) HostCall::callVoid(m.name, m.sig);
}

}  // namespace

ControllerBridage* ControllerBridage::getInstance() {
    if (!_instance) _instance = new ControllerBridage();
    return _instance;
}

void ControllerBridage::showAd() { callVoid(kBannerShow); }

void ControllerBridage::hideAd() { callVoid(kBannerHide); }

void ControllerBridage::showinterstitial() { callVoid(kInterstitial); }

void ControllerBridage::requestRewardedVideo() { callVoid(kLoadVideo); }

bool ControllerBridage::isVideoReady() {
    if (!lookUpHostMethod(kVideoReady)) return false;
    // A call that yields no value counts as no video ready.
    return HostCall::callBool(kVideoReady.name, kVideoReady.sig).value_or(false);
}

void ControllerBridage::showVideo(VideoReceiver* pop, VideoReceiver* receiver) {
    if (!lookUpHostMethod(kShowVideo)) return;
    g_inShowVideo = true;
    bool played = HostCall::callVoid(kShowVideo.name, kShowVideo.sig);
    // Lowered before the result is checked, so a failed call does not leave videoFinished ignoring
    // later results.
    g_inShowVideo = false;
    // A host that threw plays no video, so there is no result to wait for.
    if (!played) return;
    // Recorded only now, so a failed call leaves the earlier receiver in place.
    and_Gametanc = pop;
    g_receiver = receiver;
}

void ControllerBridage::fengxiang() { callVoid(kShare); }

std::string ControllerBridage::geturl(const std::string& kind) {
    const LinkSettings& links = LinkSettings::get();
    // Any kind other than "gamereview" starts from the moreUrl link.
    std::string url = kind == "gamereview" ? links.reviewUrl : links.moreUrl;
    if (lookUpHostMethod(kGetUrl)) {
        if (auto answer = HostCall::callString(kGetUrl.name, kGetUrl.sig, {kind}))
            url = std::move(*answer);
    }
    return url;
}

void ControllerBridage::forgetVideoReceiver(VideoReceiver* receiver) {
    // Without this comparison, an older pop-up going away would also clear the receiver a newer
    // one had recorded.
    if (!receiver || receiver != g_receiver) return;
    g_receiver = nullptr;
    and_Gametanc = nullptr;
}

namespace {
// Atomic because the exported call-back reads it on whichever thread the host answers from.
std::atomic<ControllerBridage::VideoResultRouter> g_videoRouter{nullptr};
}  // namespace

void ControllerBridage::setVideoResultRouter(VideoResultRouter router) { g_videoRouter = router; }

void ControllerBridage::videoFinished(bool watched) {
    if (g_inShowVideo) {
        engine::logLine(engine::LogLevel::Warn, "tenrooms",
                        "showVediofinish:%d arrived inside showVideo; ignored", watched ? 1 : 0);
        return;
    }
    // Delivery does not clear g_receiver; it stays until forgetVideoReceiver or the next
    // successful showVideo, so a receiver must be forgotten before it is destroyed.
    VideoReceiver* receiver = g_receiver;
    if (!receiver) {
        engine::logLine(engine::LogLevel::Debug, "tenrooms",
                        "showVediofinish:%d with no pop-up waiting; ignored", watched ? 1 : 0);
        return;
    }
    engine::logLine(engine::LogLevel::Debug, "tenrooms", "showVediofinish:%d", watched ? 1 : 0);
    receiver->onRestoreFinished(watched);
}

#if TENROOMS_HAVE_JNI
// The exported name follows the JNI rule for the host class chosen at build
// time (TENROOMS_JNI_PREFIX is "Java_" + its mangled name + "_").
#define TENROOMS_JNI_PASTE2(a, b) a##b
// The extra step lets TENROOMS_JNI_PREFIX expand before ## joins it; pasting directly would use
// the macro's own name.
#define TENROOMS_JNI_PASTE(a, b) TENROOMS_JNI_PASTE2(a, b)

extern "C" JNIEXPORT void JNICALL TENROOMS_JNI_PASTE(TENROOMS_JNI_PREFIX,
                                                     showVediofinish)(JNIEnv*, jclass,
                                                                      jboolean watched) {
    // Loaded once, so the null test and the call use the same pointer.
    auto router = g_videoRouter.load();
    // True means the router has kept the result for later; delivering it here as well would report
    // it twice.
    if (router && router(watched != JNI_FALSE)) return;
    ControllerBridage::videoFinished(watched != JNI_FALSE);
}
#endif
