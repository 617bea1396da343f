// The precompiled headers' own target needs a source of its own; the tests
// reuse what it precompiles (tests/pch.cmake).
