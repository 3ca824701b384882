/*
 * Holds the process-wide application pointer and GL context attributes, with empty defaults for
 * the hooks a subclass may override.
 */
#include "engine/platform/Application.h"

#include "engine/base/Log.h"

namespace engine {

namespace {
GLContextAttrs g_attrs;
}  // namespace

void GLContextAttrs::set(const GLContextAttrs& attrs) { g_attrs = attrs; }

GLContextAttrs GLContextAttrs::get() { return g_attrs; }

Application* Application::instance_ = nullptr;

Application::Application() {
    if (instance_) ENGINE_WARN("a second application object replaces the first");
    instance_ = this;
}

Application::~Application() {
    // An older object destroyed after being replaced must not clear the newer one's pointer.
    if (instance_ == this) instance_ = nullptr;
}

void Application::initGLContextAttrs() {}

void Application::applicationScreenSizeChanged(int, int) {}

Application* Application::getInstance() { return instance_; }

}  // namespace engine
