// The sample's telemetry helper against closed forms: a body under constant acceleration (held
// at a fixed tilt, so the world acceleration must be turned into the body frame) and a body
// spinning at a constant rate about a tilted axis. Rotations here are built from axis and angle
// with rotation matrices, apart from the helper's quaternion arithmetic.
using System;
using Kelma.Samples;

static class TelemetryTest
{
    static int failures;

    static void Within(double got, double expected, double fraction, string what)
    {
        bool ok = Math.Abs(got - expected) <= fraction * Math.Abs(expected) + 1e-9;
        Console.WriteLine((ok ? "ok " : "FAIL ") + what + ": " + got + " (expected " + expected + ")");
        if (!ok)
            ++failures;
    }

    static Rotation AxisAngle(double ax, double ay, double az, double angle)
    {
        double n = Math.Sqrt(ax * ax + ay * ay + az * az), s = Math.Sin(angle / 2) / n;
        return new Rotation(ax * s, ay * s, az * s, Math.Cos(angle / 2));
    }

    // The transpose of the body-to-world matrix of (axis, angle) applied to v (Rodrigues).
    static double[] ToBody(double ax, double ay, double az, double angle, double[] v)
    {
        double n = Math.Sqrt(ax * ax + ay * ay + az * az);
        double x = ax / n, y = ay / n, z = az / n, c = Math.Cos(angle), s = Math.Sin(angle), t = 1 - c;
        double[,] m = { { t * x * x + c, t * x * y - s * z, t * x * z + s * y },
                        { t * x * y + s * z, t * y * y + c, t * y * z - s * x },
                        { t * x * z - s * y, t * y * z + s * x, t * z * z + c } };
        var r = new double[3];
        for (int i = 0; i < 3; ++i)
            r[i] = m[0, i] * v[0] + m[1, i] * v[1] + m[2, i] * v[2];
        return r;
    }

    static void ConstantAcceleration()
    {
        var telemetry = new MotionTelemetry();
        double dt = 0.02;
        double[] a = { 1.5, -9.81, 4.0 };
        double angle = 0.6; // held tilted about (1, 2, 0.5)
        var rotation = AxisAngle(1, 2, 0.5, angle);
        MotionSample sample = new MotionSample();
        for (int k = 0; k <= 50; ++k)
        {
            double t = k * dt;
            sample = telemetry.Step(dt, new Vec3(3 + a[0] * t, a[1] * t, -2 + a[2] * t), rotation, new Vec3());
        }
        var expected = ToBody(1, 2, 0.5, angle, a);
        Within(sample.acceleration.x, expected[0], 0.02, "constant acceleration, body x");
        Within(sample.acceleration.y, expected[1], 0.02, "constant acceleration, body y");
        Within(sample.acceleration.z, expected[2], 0.02, "constant acceleration, body z");
    }

    static void ConstantSpin()
    {
        var telemetry = new MotionTelemetry();
        double dt = 0.01, rate = 2.5; // rad/s about the world axis (0, 1, 0), from a tilted start
        double tilt = 0.4;            // start: tilted about x
        MotionSample sample = new MotionSample();
        double time = 0;
        for (int k = 0; k <= 100; ++k)
        {
            time = k * dt;
            // Body-to-world: spin (about world y) after the tilt (about x), as a quaternion product.
            var spin = AxisAngle(0, 1, 0, rate * time);
            var start = AxisAngle(1, 0, 0, tilt);
            var q = new Rotation(spin.w * start.x + spin.x * start.w + spin.y * start.z - spin.z * start.y,
                                 spin.w * start.y - spin.x * start.z + spin.y * start.w + spin.z * start.x,
                                 spin.w * start.z + spin.x * start.y - spin.y * start.x + spin.z * start.w,
                                 spin.w * start.w - spin.x * start.x - spin.y * start.y - spin.z * start.z);
            sample = telemetry.Step(dt, new Vec3(), q, new Vec3(0, rate, 0));
        }
        // The world spin axis, seen from the body: undo the spin (which keeps the axis), then the tilt.
        var expected = ToBody(1, 0, 0, tilt, new[] { 0.0, rate, 0.0 });
        Within(sample.angularRate.x, expected[0], 0.02, "constant spin, body rate x");
        Within(sample.angularRate.y, expected[1], 0.02, "constant spin, body rate y");
        Within(sample.angularRate.z, expected[2], 0.02, "constant spin, body rate z");
        Within(Math.Sqrt(sample.angularRate.x * sample.angularRate.x + sample.angularRate.y * sample.angularRate.y +
                         sample.angularRate.z * sample.angularRate.z),
               rate, 0.02, "constant spin, rate magnitude");
    }

    static int Main()
    {
        ConstantAcceleration();
        ConstantSpin();
        try
        {
            new MotionTelemetry().Step(0, new Vec3(), new Rotation(0, 0, 0, 1), new Vec3());
            Console.WriteLine("FAIL a zero time step is refused");
            ++failures;
        }
        catch (ArgumentOutOfRangeException)
        {
            Console.WriteLine("ok a zero time step is refused");
        }
        return failures == 0 ? 0 : 1;
    }
}
