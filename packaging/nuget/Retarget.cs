// Retargets the binding's assembly, built by mcs against the .NET Framework 4.7.2 profile, to
// .NET Standard 2.0: every type it uses is looked up among the types that netstandard.dll
// offers, and the references to mscorlib become references to netstandard 2.0.0.0.
using System;
using System.Collections.Generic;
using System.Linq;
using Mono.Cecil;

static class Retarget
{
    static int Main(string[] args)
    {
        if (args.Length != 3)
        {
            Console.Error.WriteLine("usage: Retarget.exe IN.dll OUT.dll NETSTANDARD.dll");
            return 2;
        }
        var facade = ModuleDefinition.ReadModule(args[2]);
        var offered = new HashSet<string>(facade.ExportedTypes.Select(t => t.FullName)
                                                .Concat(facade.Types.Select(t => t.FullName)));
        var module = ModuleDefinition.ReadModule(args[0]);
        var netstandard = new AssemblyNameReference("netstandard", new Version(2, 0, 0, 0))
        {
            PublicKeyToken = new byte[] { 0xcc, 0x7b, 0x13, 0xff, 0xcd, 0x2d, 0xdd, 0x51 },
        };
        var framework = new HashSet<string> { "mscorlib", "System", "System.Core" };
        int missing = 0;
        foreach (var type in module.GetTypeReferences())
        {
            var top = type;
            while (top.DeclaringType != null)
                top = top.DeclaringType;
            var scope = top.Scope as AssemblyNameReference;
            if (scope == null || !framework.Contains(scope.Name))
                continue;
            if (!offered.Contains(top.FullName))
            {
                Console.Error.WriteLine("not in .NET Standard 2.0: " + type.FullName);
                ++missing;
            }
            top.Scope = netstandard;
        }
        if (missing > 0)
            return 1;
        foreach (var reference in module.AssemblyReferences.Where(r => framework.Contains(r.Name)).ToList())
            module.AssemblyReferences.Remove(reference);
        module.AssemblyReferences.Add(netstandard);
        // The target framework the package's folder claims, as a .NET Standard build records it.
        var attribute = module.Assembly.CustomAttributes.FirstOrDefault(
            a => a.AttributeType.FullName == "System.Runtime.Versioning.TargetFrameworkAttribute");
        if (attribute != null)
            module.Assembly.CustomAttributes.Remove(attribute);
        var constructor = new MethodReference(".ctor", module.TypeSystem.Void,
            new TypeReference("System.Runtime.Versioning", "TargetFrameworkAttribute", module, netstandard))
        { HasThis = true };
        constructor.Parameters.Add(new ParameterDefinition(module.TypeSystem.String));
        var target = new CustomAttribute(constructor);
        target.ConstructorArguments.Add(new CustomAttributeArgument(module.TypeSystem.String, ".NETStandard,Version=v2.0"));
        target.Properties.Add(new Mono.Cecil.CustomAttributeNamedArgument("FrameworkDisplayName",
            new CustomAttributeArgument(module.TypeSystem.String, "")));
        module.Assembly.CustomAttributes.Add(target);
        module.Write(args[1]);
        return 0;
    }
}
