// Prints the assemblies an assembly references and the framework it is built for, one a line:
// "reference NAME VERSION", "framework NAME". Usage: mono AssemblyTarget.exe ASSEMBLY.dll
using System;
using System.Reflection;

static class AssemblyTarget
{
    static int Main(string[] args)
    {
        var assembly = Assembly.LoadFrom(args[0]);
        foreach (var reference in assembly.GetReferencedAssemblies())
            Console.WriteLine("reference " + reference.Name + " " + reference.Version);
        foreach (var attribute in CustomAttributeData.GetCustomAttributes(assembly))
            if (attribute.AttributeType.Name == "TargetFrameworkAttribute")
                Console.WriteLine("framework " + attribute.ConstructorArguments[0].Value);
        return 0;
    }
}
