// A stand-in for the few UnityEngine types the Unity package's C# uses, so that mcs can compile
// the binding and the sample outside Unity, and a test can play the engine's part: it calls the
// component's messages itself and finds components in StandInScene.
using System;

namespace UnityEngine
{
    public class Object {}
    public class Component : Object
    {
        public static readonly System.Collections.Generic.List<Component> StandInScene =
            new System.Collections.Generic.List<Component>();

        public T GetComponent<T>()
        {
            foreach (var component in StandInScene)
                if (component is T)
                    return (T)(object)component;
            return default(T);
        }
    }
    public class Behaviour : Component {}
    public class MonoBehaviour : Behaviour {}

    public struct Vector3
    {
        public float x, y, z;
    }

    public struct Quaternion
    {
        public float x, y, z, w;
    }

    public sealed class Rigidbody : Component
    {
        public Vector3 velocity;
        public Vector3 angularVelocity;
        public Quaternion rotation;
    }

    public static class Time
    {
        public static float fixedDeltaTime = 0.02f;
    }

    public static class Debug
    {
        public static void LogWarning(object message) { Console.WriteLine("warning: " + message); }
    }

    [AttributeUsage(AttributeTargets.Class, AllowMultiple = true)]
    public sealed class RequireComponent : Attribute
    {
        public RequireComponent(Type type) {}
    }

    [AttributeUsage(AttributeTargets.Field)]
    public sealed class TooltipAttribute : Attribute
    {
        public TooltipAttribute(string tooltip) {}
    }
}

namespace AOT
{
    // Unity's marker of a static method that native code calls (IL2CPP marshals only those).
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class MonoPInvokeCallbackAttribute : Attribute
    {
        public MonoPInvokeCallbackAttribute(Type type) {}
    }
}
