// The target that owns the tests' shared precompiled header; it has no code of its own.
