# Host-bridge tests against a real JVM.
