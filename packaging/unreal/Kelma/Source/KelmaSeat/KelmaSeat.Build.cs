// The KelmaSeat module (not "Kelma": the build defines <MODULE>_API, and KELMA_API is the
// library header's own): the seat component, linked against the kelma library of ThirdParty/kelma
// (include/kelma.h; Win64: lib/kelma.lib and bin/kelma.dll; Linux: lib/libkelma.so). The
// library is staged beside the game's binaries, where the component loads it.
using System.IO;
using UnrealBuildTool;

public class KelmaSeat : ModuleRules
{
    public KelmaSeat(ReadOnlyTargetRules Target) : base(Target)
    {
        PCHUsage = PCHUsageMode.UseExplicitOrSharedPCHs;
        PublicDependencyModuleNames.AddRange(new string[] { "Core", "CoreUObject", "Engine" });

        string ThirdParty = Path.Combine(ModuleDirectory, "..", "ThirdParty", "kelma");
        PublicIncludePaths.Add(Path.Combine(ThirdParty, "include"));

        if (Target.Platform == UnrealTargetPlatform.Win64)
        {
            // The MSVC import library; kelma.dll is loaded when the module starts.
            PublicAdditionalLibraries.Add(Path.Combine(ThirdParty, "lib", "kelma.lib"));
            PublicDelayLoadDLLs.Add("kelma.dll");
            RuntimeDependencies.Add("$(BinaryOutputDir)/kelma.dll", Path.Combine(ThirdParty, "bin", "kelma.dll"));
        }
        else if (Target.Platform == UnrealTargetPlatform.Linux)
        {
            string Library = Path.Combine(ThirdParty, "lib", "libkelma.so");
            PublicAdditionalLibraries.Add(Library);
            RuntimeDependencies.Add("$(BinaryOutputDir)/libkelma.so", Library);
            RuntimeDependencies.Add("$(BinaryOutputDir)/libkelma.so.1", Library);
        }
    }
}
