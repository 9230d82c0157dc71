// Body-frame motion of a rigid body from what a physics engine gives each step: the linear
// acceleration from the change of velocity between two steps, the angular rates from the angular
// velocity, both turned from the world frame into the body's own frame. Plain arithmetic with no
// engine types, so that it runs (and is tested) anywhere.
//
// Copyright (c) Travenor. MIT License.
using System;

namespace Kelma.Samples
{
    /// <summary>Three components, in the frame the caller says.</summary>
    public struct Vec3
    {
        public double x, y, z;
        public Vec3(double x, double y, double z) { this.x = x; this.y = y; this.z = z; }
    }

    /// <summary>A unit rotation quaternion (x, y, z, w), turning body coordinates into world
    /// coordinates as an engine's body rotation does.</summary>
    public struct Rotation
    {
        public double x, y, z, w;
        public Rotation(double x, double y, double z, double w) { this.x = x; this.y = y; this.z = z; this.w = w; }

        /// <summary>Body coordinates of a world vector: the inverse rotation applied.</summary>
        public Vec3 ToBody(Vec3 v)
        {
            return Rotate(-x, -y, -z, w, v);
        }

        static Vec3 Rotate(double qx, double qy, double qz, double qw, Vec3 v)
        {
            // v' = v + 2w (q x v) + 2 q x (q x v)
            double tx = 2 * (qy * v.z - qz * v.y), ty = 2 * (qz * v.x - qx * v.z), tz = 2 * (qx * v.y - qy * v.x);
            return new Vec3(v.x + qw * tx + (qy * tz - qz * ty), v.y + qw * ty + (qz * tx - qx * tz),
                            v.z + qw * tz + (qx * ty - qy * tx));
        }
    }

    /// <summary>What the seat is to feel: accelerations in m/s² and angular rates in rad/s, in the
    /// body's frame (x right, y up, z forward, as Unity's axes).</summary>
    public struct MotionSample
    {
        public Vec3 acceleration;
        public Vec3 angularRate;
    }

    /// <summary>Feed it every physics step; it keeps the previous velocity.</summary>
    public sealed class MotionTelemetry
    {
        Vec3 lastVelocity;
        bool primed;

        /// <summary>One step: dt seconds after the previous one, the body's world velocity,
        /// world rotation and world angular velocity at its end. The first step has no previous
        /// velocity and reads no acceleration.</summary>
        public MotionSample Step(double dt, Vec3 velocity, Rotation rotation, Vec3 angularVelocity)
        {
            if (!(dt > 0))
                throw new ArgumentOutOfRangeException("dt", dt, "the time step must be positive");
            var worldAcceleration = new Vec3();
            if (primed)
                worldAcceleration = new Vec3((velocity.x - lastVelocity.x) / dt, (velocity.y - lastVelocity.y) / dt,
                                             (velocity.z - lastVelocity.z) / dt);
            lastVelocity = velocity;
            primed = true;
            return new MotionSample { acceleration = rotation.ToBody(worldAcceleration),
                                      angularRate = rotation.ToBody(angularVelocity) };
        }

        /// <summary>Forgets the previous velocity (after a teleport or a pause).</summary>
        public void Reset()
        {
            primed = false;
        }
    }
}
