/*
 * Exercises the platform library calls against the real probe library and a name that does not
 * exist. Loaded libraries belong to the process and no test here unloads one, so order matters:
 * the lookup test must start before anything has loaded the probe, which gtest's default
 * definition order gives.
 */
#include <gtest/gtest.h>

#include "Library.h"

using platform::LibraryHandle;

TEST(PlatformLibrary, AbsentLibraryIsNeitherFoundNorLoaded) {
    EXPECT_EQ(platform::findLoadedLibrary(L"NoSuchRuntime.dll"), nullptr);
    EXPECT_EQ(platform::loadLibrary(L"NoSuchRuntime.dll"), nullptr);
    EXPECT_EQ(platform::probeLibrary(L"NoSuchRuntime.dll"), nullptr);
    // The failed load left nothing behind.
    EXPECT_EQ(platform::findLoadedLibrary(L"NoSuchRuntime.dll"), nullptr);
}

TEST(PlatformLibrary, LookupFindsALibraryOnlyOnceLoaded) {
    EXPECT_EQ(platform::findLoadedLibrary(L"PlatformProbe.dll"), nullptr);
    LibraryHandle loaded = platform::loadLibrary(L"PlatformProbe.dll");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(platform::findLoadedLibrary(L"PlatformProbe.dll"), loaded);
    EXPECT_EQ(platform::probeLibrary(L"PlatformProbe.dll"), loaded);
}

TEST(PlatformLibrary, ResolvesExportsByNameAndByOrdinal) {
    // Has to yield a handle whether or not an earlier test loaded the probe, so this test also
    // runs alone.
    LibraryHandle library = platform::probeLibrary(L"PlatformProbe.dll");
    ASSERT_NE(library, nullptr);

    auto answer = reinterpret_cast<int (*)()>(platform::resolveExport(library, "probe_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    // Off Windows the probe exports this function under the name ordinal_5.
    auto fifth = reinterpret_cast<int (*)()>(platform::resolveOrdinal(library, 5));
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth(), 5);

    EXPECT_EQ(platform::resolveExport(library, "no_such_export"), nullptr);
    EXPECT_EQ(platform::resolveOrdinal(library, 6), nullptr);
    EXPECT_EQ(platform::resolveExport(nullptr, "probe_answer"), nullptr);
#ifdef _WIN32
    // The DLL exports that function by ordinal only: no name reaches it.
    EXPECT_EQ(platform::resolveExport(library, "ordinal_5"), nullptr);
#endif
}

#ifndef _WIN32
TEST(PlatformLibrary, MapsWindowsNamesToSharedObjects) {
    // OpenNI maps to a name with a version suffix, unlike the other two.
    EXPECT_EQ(platform::nativeLibraryName(L"OpenNI.dll"), "libOpenNI.so.0");
    EXPECT_EQ(platform::nativeLibraryName(L"Kinect10.dll"), "libKinect10.so");
    // The extension is dropped whatever its case.
    EXPECT_EQ(platform::nativeLibraryName(L"PlatformProbe.DLL"), "libPlatformProbe.so");
}
#endif
