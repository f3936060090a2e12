// Times ONNX Runtime (onnxruntime-node, CPU, one thread, full graph optimisation) on the same
// inputs as bench_engine: one 2048-sample chunk and the first 5 s of a melody.
// Usage: node bench.mjs MODEL SHARED_DIR [iterations]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(process.env.ORT_NODE_MODULES + '/');
const ort = require('onnxruntime-node');

const [modelPath, sharedDir, iterationsArg] = process.argv.slice(2);
const iterations = Number(iterationsArg ?? 300);

function readF32(path) {
  const b = readFileSync(path);
  return new Float32Array(b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength));
}

// Canonical 16-bit mono WAV: the samples of the "data" chunk / 32768.
function readWav16(path) {
  const b = readFileSync(path);
  let at = 12;
  while (at + 8 <= b.length) {
    const id = b.toString('ascii', at, at + 4);
    const size = b.readUInt32LE(at + 4);
    if (id === 'data') {
      const out = new Float32Array(size / 2);
      for (let i = 0; i < out.length; i++) out[i] = b.readInt16LE(at + 8 + 2 * i) / 32768;
      return out;
    }
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk in ' + path);
}

const session = await ort.InferenceSession.create(modelPath, {
  executionProviders: ['cpu'],
  graphOptimizationLevel: 'all',
  intraOpNumThreads: 1,
  interOpNumThreads: 1,
});

async function time(name, samples, runs) {
  const feeds = { input_audio: new ort.Tensor('float32', samples, [1, samples.length]) };
  for (let i = 0; i < 20; i++) await session.run(feeds);  // warm-up
  const times = [];
  // CPU time of the process as well as wall time: on a busy machine the wall time includes
  // waiting for a core, the CPU time does not (inference runs on this one thread).
  const cpu0 = process.cpuUsage();
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    await session.run(feeds);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  const cpu = process.cpuUsage(cpu0);
  const cpuMs = (cpu.user + cpu.system) / 1000 / runs;
  times.sort((a, b) => a - b);
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  console.log(`${name}: CPU ${cpuMs.toFixed(3)} ms per run; wall median ${times[times.length >> 1].toFixed(3)} ms, ` +
              `mean ${mean.toFixed(3)} ms, min ${times[0].toFixed(3)} ms over ${runs} runs`);
}

console.log(`onnxruntime-node ${ort.env.versions?.common ?? ''}`);
await time('ORT chunk 2048', readF32(`${sharedDir}/testdata/detector-golden/choir_note_2048.f32`), iterations);
await time('ORT 5 s', readWav16(`${sharedDir}/testdata/melodies/choir_aahs.wav`).slice(0, 80000),
           Math.max(10, iterations / 20));
