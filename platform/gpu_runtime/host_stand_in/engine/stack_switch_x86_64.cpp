// The switch between fibers' stacks on x86-64. Ours rather than Boost.Context's, because the
// switch is the stand-in's barrier: Boost's jump_fcontext also saves and restores the x87
// control word and MXCSR, a third of a barrier's cost, for state that a kernel's threads
// never change (they all run the same code, which sets no rounding mode). A switch happens
// inside one thread's computation, at a call, so it keeps what the System V ABI says a callee
// must keep: the stack pointer and rbx, rbp, r12 to r15. Built only on x86-64, where the build
// takes it unless asked for Boost's (OSTREL_STACK_SWITCH, stack_switch.h).
#if defined(__x86_64__)

// ostrel_switch_stacks(save, resume): pushes the callee-saved registers, keeps the stack
// pointer in *save (rdi), takes resume (rsi) as the stack pointer and pops the registers that
// the stack resumed kept, returning into it with ret. The stand-in switches from one place in
// the code, reached from the same barrier in every thread, so the return address the
// processor predicts is the one it finds (a pop and an indirect jump measured 1.6 times
// slower a barrier). ostrel_switch_to_new_stack(save, top, entry) keeps the running stack as
// the switch does and jumps to entry on the new stack, as a call would enter it, with nothing
// to return to (entry never returns): a jump, so that the processor's predicted returns stay
// paired with their calls. ostrel_resume_stack(resume) is the second half of the switch alone,
// for a stack left for good.
asm(R"(
    .macro ostrel_keep_registers
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    .endm
    .macro ostrel_restore_registers
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    .endm

    .text
    .globl ostrel_switch_stacks
    .type ostrel_switch_stacks, @function
    .p2align 4
ostrel_switch_stacks:
    endbr64
    ostrel_keep_registers
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ostrel_restore_registers
    ret
    .size ostrel_switch_stacks, .-ostrel_switch_stacks

    .globl ostrel_switch_to_new_stack
    .type ostrel_switch_to_new_stack, @function
    .p2align 4
ostrel_switch_to_new_stack:
    endbr64
    ostrel_keep_registers
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    pushq $0
    jmpq *%rdx
    .size ostrel_switch_to_new_stack, .-ostrel_switch_to_new_stack

    .globl ostrel_resume_stack
    .type ostrel_resume_stack, @function
    .p2align 4
ostrel_resume_stack:
    endbr64
    movq %rdi, %rsp
    ostrel_restore_registers
    ret
    .size ostrel_resume_stack, .-ostrel_resume_stack
)");

#endif
