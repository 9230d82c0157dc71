// Prints the public members of the binding's public types, one "Type.Member" a line (accessors,
// the members every object has and enum values as "Type.Value"), for the documentation check.
using System;
using System.Linq;
using System.Reflection;

static class ListMembers
{
    static int Main(string[] args)
    {
        var assembly = Assembly.LoadFrom(args[0]);
        var flags = BindingFlags.Public | BindingFlags.Static | BindingFlags.Instance | BindingFlags.DeclaredOnly;
        foreach (var type in assembly.GetExportedTypes().Where(t => t.Namespace == "Kelma").OrderBy(t => t.Name))
        {
            Console.WriteLine(type.Name);
            if (typeof(Delegate).IsAssignableFrom(type))
                continue;
            foreach (var member in type.GetMembers(flags))
            {
                var method = member as MethodBase;
                if (method != null && (method.IsSpecialName || method.IsConstructor))
                    continue;
                if (member is FieldInfo && ((FieldInfo)member).IsSpecialName)
                    continue; // an enum's value__
                Console.WriteLine(type.Name + "." + member.Name);
            }
        }
        return 0;
    }
}
